// The benchmark user's busy week: 400 overlapping timed events on the five
// weekdays (EVENTS=n for another count), imported into the real service, with
// the user signed up in the page. PROFILE=1 builds the web UI unminified, so
// `profileTop` can name the functions where the time goes.
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import {
  ZONE,
  addDays,
  buildWebInto,
  icsCalendar,
  icsTimedEvent,
  importCalendar,
  launchBrowser,
  monday,
  openPage,
  repoRoot,
  signUp,
  startService,
  startStaticServer,
} from '../e2e/browser/harness.js';

/** Timed events in each of the two busy weeks; a bench may pass its own default. */
export const eventsPerWeek = (fallback = 400) => Number(process.env.EVENTS || fallback);
export const PROFILE = process.env.PROFILE === '1';
export { ZONE, monday };
export const nextMonday = addDays(monday, 7);

/** `count` overlapping events spread over the weekdays of the week from `firstDay`, 07:00 to 19:30. */
export function weekEvents(firstDay, tag, count) {
  const lines = [];
  for (let i = 0; i < count; i += 1) {
    const start = 7 * 60 + (Math.floor(i / 5) % 48) * 15;
    lines.push(
      ...icsTimedEvent({
        uid: `${tag}-${i}@bench.test`,
        title: `Bench ${tag} ${i}`,
        date: addDays(firstDay, i % 5),
        start,
        end: start + 30 + (i % 4) * 20,
        zone: ZONE,
      }),
    );
  }
  return lines;
}

/** Signs a new user up in the page and imports this week's and next week's events for them. */
async function signUpWithBusyWeeks(page, service, name, count) {
  const email = `${name}-${process.pid}@example.com`;
  await signUp(page, email, 'plum-Bench-42!');
  await importCalendar(
    service,
    email,
    icsCalendar([...weekEvents(monday, 'a', count), ...weekEvents(nextMonday, 'b', count)]),
  );
  return email;
}

/** The shipped build, or for profiling the same build unminified so function names survive. */
async function buildWeb(webDir, serviceOrigin) {
  if (!PROFILE) return buildWebInto(webDir, serviceOrigin);
  const env = { ...process.env, PLUMDIAL_SERVICE_ORIGIN: serviceOrigin, PLUMDIAL_IDENTITY_ORIGIN: serviceOrigin };
  const vite = path.join(repoRoot, 'node_modules', 'vite', 'bin', 'vite.js');
  const args = [vite, 'build', '--config', 'desktop/vite.config.ts', '--outDir', webDir, '--emptyOutDir'];
  await new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [...args, '--minify', 'false', '--logLevel', 'error'], {
      cwd: repoRoot,
      env,
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve(undefined) : reject(new Error('vite build failed'))));
  });
}

/**
 * A fresh service, the web UI built for it and Chromium, all in a temp dir named
 * after `name`, and a page whose new user has the busy weeks imported (not yet
 * drawn: the page shows what it had at sign-up until it is reloaded). `close`
 * stops everything and removes the temp dir.
 */
export async function openBusyWeeks(name, count) {
  const work = await mkdtemp(path.join(os.tmpdir(), `plumdial-${name}-`));
  const webDir = path.join(work, 'web');
  let server;
  let service;
  let browser;
  const close = async () => {
    await browser?.close();
    await service?.stop();
    await server?.close();
    await rm(work, { recursive: true, force: true });
  };
  try {
    server = await startStaticServer({ dir: webDir });
    // Rate limits off: twenty reloads in a row from one address would trip them,
    // and a refused feed would make every later date change ask again.
    service = await startService({ allowOrigins: [server.origin], args: ['--no-rate-limits'] });
    await buildWeb(webDir, service.origin);
    browser = await launchBrowser();
    const { page } = await openPage(browser, `${server.origin}/`, {
      viewport: { width: 1440, height: 900 },
      timezoneId: ZONE,
    });
    page.setDefaultTimeout(60_000);
    await signUpWithBusyWeeks(page, service, name, count);
    return { page, browser, close };
  } catch (error) {
    await close();
    throw error;
  }
}

export function percentile(values, share) {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const rank = Math.min(sorted.length - 1, Math.max(0, Math.ceil(share * sorted.length) - 1));
  return sorted[rank];
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

export const machine = () => `${os.cpus().length} cores`;

/**
 * Runs `action` under the CDP sampling profiler and returns the functions with
 * the most self time (the "Bottom-Up" view of the performance panel), summed
 * over all calls, with their share of the busy time. "(program)" is the
 * renderer's own work outside script (style, layout, paint); idle time is left
 * out of the list and of the total. With TRACE=dir the profile is kept there as `file`.
 */
export async function profileTop(page, action, top = 15, file = 'profile.cpuprofile') {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  let profile;
  try {
    await action();
  } finally {
    ({ profile } = await cdp.send('Profiler.stop'));
    await cdp.detach();
  }
  // Loadable in the performance panel, next to the traces.
  if (process.env.TRACE) await writeFile(path.join(process.env.TRACE, file), JSON.stringify(profile));
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  const gaps = new Map();
  profile.samples.forEach((id, i) => gaps.set(id, (gaps.get(id) ?? 0) + (profile.timeDeltas[i + 1] ?? 0)));
  const self = new Map();
  let total = 0;
  for (const [id, micros] of gaps) {
    const { callFrame } = byId.get(id);
    if (callFrame.functionName === '(idle)') continue;
    total += micros;
    const file = callFrame.url ? callFrame.url.split('/').at(-1) : '';
    const name = `${callFrame.functionName || '(anonymous)'} ${file}${file ? `:${callFrame.lineNumber + 1}` : ''}`;
    self.set(name, (self.get(name) ?? 0) + micros);
  }
  const entries = [...self]
    .sort((a, b) => b[1] - a[1])
    .slice(0, top)
    .map(([name, micros]) => ({ name, ms: micros / 1000, share: micros / total }));
  return { busyMs: total / 1000, entries };
}

export function printProfile(title, { busyMs, entries }) {
  console.log(`profile, ${title}: ${busyMs.toFixed(0)} ms busy; top self time`);
  for (const { name, ms, share } of entries) {
    console.log(`  ${ms.toFixed(1).padStart(8)} ms ${(share * 100).toFixed(1).padStart(5)} %  ${name}`);
  }
}

/** With TRACE=dir, records a Chromium trace of `action` there for the performance panel. */
export async function traced(browser, page, file, action) {
  const dir = process.env.TRACE;
  if (!dir) return action();
  await browser.startTracing(page, {
    screenshots: false,
    categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'blink.user_timing'],
  });
  try {
    return await action();
  } finally {
    const buffer = await browser.stopTracing();
    await writeFile(path.join(dir, file), buffer);
  }
}
