// Shared pieces of the browser tests: a static server for the built web UI, the
// real calendar service on a free loopback port, and Debian's Chromium.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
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

/**
 * Registers, in the calling suite, the start and stop of what every page test
 * stands on: the real service on loopback, the web UI built for that service's
 * origin and served statically, and Chromium. The returned object holds
 * `server`, `service` and `browser` once the hook has run. After hooks run in
 * the order they were registered: a suite that closes its own pages in one
 * registers it before calling this. `serviceArgs`, called when the hook runs,
 * answers extra command-line settings for the service (for parts the suite
 * starts first, such as the Google stand-in).
 */
export function useWebStack({ serviceArgs = () => [] } = {}) {
  const stack = {};
  let webDir;
  before(async () => {
    webDir = await mkdtemp(path.join(os.tmpdir(), 'plumdial-web-'));
    stack.server = await startStaticServer({ dir: webDir });
    stack.service = await startService({ allowOrigins: [stack.server.origin], args: await serviceArgs() });
    await buildWebInto(webDir, stack.service.origin);
    stack.browser = await launchBrowser();
  });
  after(async () => {
    await stack.browser?.close();
    await stack.service?.stop();
    await stack.server?.close();
    if (webDir) await rm(webDir, { recursive: true, force: true });
  });
  return stack;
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
  // Suites build at the same time, each into its own folder; Vite's lock against a second build of one project
  // would refuse all but the first, so it is bypassed here (the builds share nothing but the read-only sources).
  const args = [
    vite,
    'build',
    '--config',
    'desktop/vite.config.ts',
    '--outDir',
    outDir,
    '--emptyOutDir',
    '--logLevel',
    'error',
    '--bypass-lock',
  ];
  await new Promise((resolve, reject) => {
    const child = spawn(process.execPath, args, { cwd: repoRoot, env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.once('error', reject);
    child.once('exit', (code) =>
      code === 0 ? resolve(undefined) : reject(new Error(`vite build failed:\n${stderr}`)),
    );
  });
}

/**
 * Runs in the page before its scripts (`page.addInitScript(installRecordingBridge, launchUrls)`): a stand-in
 * for the desktop shell's bridge that records every native call in `window.__nativeCalls` and lets the test
 * deliver deep links with `window.__deliverLinks(urls)`.
 */
export function installRecordingBridge(launchUrls) {
  const handlers = new Map();
  window.__nativeCalls = [];
  window.__PLUMDIAL__ = {
    async invoke(command, args) {
      window.__nativeCalls.push([command, args ?? null]);
      if (command === 'deep_link_get_current') return launchUrls.length ? launchUrls : null;
      return null;
    },
    listen(event, handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
  };
  window.__deliverLinks = (urls) => handlers.get('deep-link://new-url')?.forEach((handler) => handler(urls));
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

// ---- calendar users: sign-up in the page, events imported into the service ----

export const TEST_PASSWORD = 'plum-Tree-42!';

const DAY_MS = 86_400_000;
const noon = (date) => Date.parse(`${date}T12:00:00Z`);
/** Calendar arithmetic on YYYY-MM-DD texts. */
export const addDays = (date, n) => new Date(noon(date) + n * DAY_MS).toISOString().slice(0, 10);
export const todayIn = (zone) => new Intl.DateTimeFormat('en-CA', { timeZone: zone }).format(new Date());
/** The Monday of the date's week. */
export const weekStart = (date) => addDays(date, -((new Date(noon(date)).getUTCDay() + 6) % 7));
/** "Wednesday, October 14" (with ", 2026" when asked), as the UI's labels write dates. */
export const longDate = (date, withYear) =>
  new Date(noon(date)).toLocaleDateString('en-US', {
    weekday: 'long',
    month: 'long',
    day: 'numeric',
    ...(withYear ? { year: 'numeric' } : {}),
    timeZone: 'UTC',
  });

/** The zone the calendar tests run in, and the grid's height of an hour in CSS pixels. */
export const ZONE = 'Europe/Berlin';
export const HOUR = 69;
/** This week's Monday in ZONE, and the date n days after it. */
export const monday = weekStart(todayIn(ZONE));
export const day = (n) => addDays(monday, n);

/** An iCalendar local date-time, 20261014T090000, from a date and a minute of the day. */
export function icsStamp(date, minute) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.replaceAll('-', '')}T${pad(Math.floor(minute / 60))}${pad(minute % 60)}00`;
}

/** The VEVENT lines of a timed event given by date and minutes in a zone. */
export function icsTimedEvent({ uid, title, date, start, end, zone }) {
  return [
    'BEGIN:VEVENT',
    `UID:${uid}`,
    `SUMMARY:${title}`,
    `DTSTART;TZID=${zone}:${icsStamp(date, start)}`,
    `DTEND;TZID=${zone}:${icsStamp(date, end)}`,
    'END:VEVENT',
  ];
}

/** A whole calendar file around VEVENT lines. */
export const icsCalendar = (eventLines) =>
  `${['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Plumdial tests//EN', ...eventLines, 'END:VCALENDAR'].join('\r\n')}\r\n`;

/** Creates an account through the sign-in screen and waits for the calendar and its first feed. */
export async function signUp(page, email, password = TEST_PASSWORD) {
  await page.getByRole('button', { name: 'Create an account' }).click();
  await page.getByLabel('Email address').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByLabel('Confirm password').fill(password);
  await page.getByRole('checkbox').check();
  const firstFeed = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/google/events');
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('region', { name: 'Your calendars' }).waitFor();
  await firstFeed;
}

/** Loads calendar text into the user's local calendar with the service's own import command. */
export async function importCalendar(service, email, text) {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'plumdial-ics-'));
  try {
    const file = path.join(dir, 'calendar.ics');
    await writeFile(file, text);
    await new Promise((resolve, reject) => {
      execFile(serviceBinary, ['import', '--user', email, '--data', service.dataDir, file], (error, _stdout, stderr) =>
        error ? reject(new Error(`import failed: ${stderr || error.message}`)) : resolve(undefined),
      );
    });
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

/** Drops the saved calendar snapshots, so the next load draws what the service says. */
export function forgetCalendarSnapshots(page) {
  return page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (key.startsWith('venna:calendar:v1:')) localStorage.removeItem(key);
  });
}

/** A calendar with one early event on Monday: it gives the user a calendar that new events go to. */
export const anchorCalendar = (uid) =>
  icsCalendar(icsTimedEvent({ uid, title: 'Anchor', date: day(0), start: 7 * 60, end: 7 * 60 + 30, zone: ZONE }));

/** The event boxes of a title, on a date when given (a title is matched whole, not as a prefix of a longer one). */
export const eventBoxes = (page, title, date) =>
  page.locator(
    `.calendar-event:not(.calendar-drag-ghost)[aria-label^="${title}, "]${date ? `[data-date="${date}"]` : ''}`,
  );

/** The viewport point of a minute in a day's column (the grid is scrolled so the hours used here show). */
export async function gridPointAt(page, date, minute) {
  const surface = await page.locator('.calendar-grid-surface').boundingBox();
  const dates = await page.$$eval('.calendar-day-header', (buttons) => buttons.map((button) => button.dataset.date));
  const column = dates.indexOf(date);
  assert.ok(column >= 0, `${date} is shown`);
  return { x: surface.x + ((column + 0.5) * surface.width) / dates.length, y: surface.y + (minute / 60) * HOUR + 4 };
}

/** Resolves with the change request's body once the service has answered it with success. */
export function nextChange(page) {
  return page
    .waitForResponse(
      (response) =>
        new URL(response.url()).pathname === '/api/google/events/change' && response.request().method() === 'POST',
    )
    .then(async (response) => {
      assert.equal(response.status(), 200, `change answered ${response.status()}: ${await response.text()}`);
      return response.request().postDataJSON();
    });
}
