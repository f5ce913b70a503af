// Shared pieces of the browser tests: a static server for the built web UI, the
// real calendar service on a free loopback port, and Debian's Chromium.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
export const distDir = path.join(repoRoot, 'desktop', 'dist');
export const serviceBinary = process.env.PLUMDIAL_SERVICE_BINARY || path.join(repoRoot, 'build', 'plumdial-service');
const chromiumPath = process.env.PLUMDIAL_CHROMIUM || '/usr/bin/chromium';

/** Every wait in these tests is bounded, so a hang fails instead of stalling CI. */
export const WAIT_MS = 15_000;

const MIME_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.map': 'application/json',
};

/** Serves desktop/dist (or another build of the web UI) on 127.0.0.1 with a free port. */
export async function startStaticServer({ dir = distDir } = {}) {
  // Another build may still be on its way (see buildWebInto); the shipped one must exist.
  if (dir === distDir && !existsSync(path.join(dir, 'index.html'))) {
    throw new Error(`${path.join(dir, 'index.html')} is missing: run \`npm run build:web\` first`);
  }
  const server = http.createServer(async (request, response) => {
    try {
      const { pathname } = new URL(request.url ?? '/', 'http://localhost');
      const relative = pathname === '/' ? 'index.html' : decodeURIComponent(pathname).replace(/^\/+/, '');
      const file = path.resolve(dir, relative);
      if (!file.startsWith(dir + path.sep)) {
        response.writeHead(403).end();
        return;
      }
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': MIME_TYPES[path.extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      response.end(body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found');
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve(undefined));
      }),
  };
}

function waitForExit(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}

/**
 * Starts build/plumdial-service on a free loopback port with a fresh data
 * directory, allowing requests from the given page origins.
 */
export async function startService({ allowOrigins, args: extraArgs = [] }) {
  if (!existsSync(serviceBinary)) {
    throw new Error(`${serviceBinary} is missing: build it with cmake first`);
  }
  const dataDir = await mkdtemp(path.join(os.tmpdir(), 'plumdial-e2e-'));
  const args = ['--listen', '127.0.0.1:0', '--data', dataDir];
  for (const origin of allowOrigins) args.push('--allow-origin', origin);
  args.push(...extraArgs);
  const child = spawn(serviceBinary, args, { stdio: ['ignore', 'ignore', 'pipe'] });

  let stderr = '';
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`plumdial-service did not report its port within ${WAIT_MS} ms:\n${stderr}`));
    }, WAIT_MS);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      const match = /plumdial-service listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(stderr);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`plumdial-service exited (${code ?? signal}) before listening:\n${stderr}`));
    });
  });

  return {
    origin,
    dataDir,
    async stop() {
      child.kill('SIGTERM');
      if (!(await waitForExit(child, WAIT_MS))) {
        child.kill('SIGKILL');
        await waitForExit(child, WAIT_MS);
      }
      await rm(dataDir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath,
    timeout: WAIT_MS,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/** A fresh context and page with bounded waits and the page's console collected. */
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({ locale: 'en-US', timezoneId: 'Europe/Berlin', ...options });
  context.setDefaultTimeout(WAIT_MS);
  context.setDefaultNavigationTimeout(WAIT_MS);
  const page = await context.newPage();
  const consoleLines = [];
  const pageErrors = [];
  page.on('console', (message) => consoleLines.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => pageErrors.push(error));
  if (url) await page.goto(url);
  return { context, page, consoleLines, pageErrors };
}

/** The build's configuration: the shipped bundle talks to these addresses. */
export const buildConfig = JSON.parse(readFileSync(path.join(repoRoot, 'plumdial.config.json'), 'utf8'));

/**
 * Builds the web UI for a service on another origin, as a deployment would:
 * the identity service only accepts redirects to the origin it serves on, so a
 * service on a test port needs a bundle that names that port.
 */
export async function buildWebInto(outDir, serviceOrigin) {
  const env = { ...process.env, PLUMDIAL_SERVICE_ORIGIN: serviceOrigin, PLUMDIAL_IDENTITY_ORIGIN: serviceOrigin };
  const vite = path.join(repoRoot, 'node_modules', 'vite', 'bin', 'vite.js');
  const args = [vite, 'build', '--config', 'desktop/vite.config.ts', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'error'];
  await new Promise((resolve, reject) => {
    const child = spawn(process.execPath, args, { cwd: repoRoot, env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve(undefined) : reject(new Error(`vite build failed:\n${stderr}`))));
  });
}

/** Records every request the context's pages send to the service, as `METHOD path?query`. */
export async function recordServiceRequests(context, serviceOrigin) {
  const seen = [];
  await context.route(
    (url) => url.origin === serviceOrigin,
    (route) => {
      const url = new URL(route.request().url());
      seen.push(`${route.request().method()} ${url.pathname}${url.search}`);
      route.continue();
    },
  );
  return seen;
}
