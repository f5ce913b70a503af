// Time to draw a week of 400 timed events, from the view's own performance
// marks ("calendar-view-drawn", set when a render with a new day set or event
// count is committed). Prints the median over RUNS (default 10) of:
//   - navigation → week drawn, without a saved snapshot (the feed comes from the service);
//   - navigation → week drawn, from the saved snapshot (before the network answers);
//   - next-week swipe → next week drawn, inside the loaded range (no request).
// The user, the service and the web build are made afresh in temp dirs.
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { buildWebInto, launchBrowser, openPage, startService, startStaticServer } from '../e2e/browser/harness.js';
import { PER_WEEK, ZONE, machine, median, monday, nextMonday, signUpWithBusyWeeks } from './weekCalendar.mjs';

const RUNS = Number(process.env.RUNS || 10);

/** Waits until the view has committed the week starting at `firstDay` with all its events. */
function drawn(page, firstDay) {
  return page.waitForFunction(
    ({ firstDay, count }) => {
      const mark = performance.getEntriesByName('calendar-view-drawn').at(-1);
      return mark && mark.detail.firstDay === firstDay && mark.detail.events === count ? mark.startTime : false;
    },
    { firstDay, count: PER_WEEK },
    { timeout: 60_000, polling: 'raf' },
  ).then((handle) => handle.jsonValue());
}

const work = await mkdtemp(path.join(os.tmpdir(), 'plumdial-bench-render-'));
const webDir = path.join(work, 'web');
let server;
let service;
let browser;
try {
  server = await startStaticServer({ dir: webDir });
  // Rate limits off: twenty reloads in a row from one address would trip them,
  // and a refused feed would make every later date change ask again.
  service = await startService({ allowOrigins: [server.origin], args: ['--no-rate-limits'] });
  await buildWebInto(webDir, service.origin);
  browser = await launchBrowser();
  const { page } = await openPage(browser, `${server.origin}/`, { viewport: { width: 1440, height: 900 }, timezoneId: ZONE });
  page.setDefaultTimeout(60_000);

  await signUpWithBusyWeeks(page, service, 'bench-render');

  let feedRequests = 0;
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/api/google/events') feedRequests += 1;
  });

  const cold = [];
  const warm = [];
  for (let i = 0; i < RUNS; i += 1) {
    await page.evaluate(() => {
      for (const key of Object.keys(localStorage)) if (key.startsWith('venna:calendar:v1:')) localStorage.removeItem(key);
    });
    await page.reload();
    cold.push(await drawn(page, monday));
    // Wait until the snapshot is saved, then navigate again to paint from it.
    await page.waitForFunction(() => Object.keys(localStorage).some((key) => key.startsWith('venna:calendar:v1:')));
    await page.reload();
    warm.push(await drawn(page, monday));
  }

  await page.getByRole('group', { name: /^Bench a 0,/ }).waitFor();
  const switches = [];
  const requestsBefore = feedRequests;
  for (let i = 0; i < RUNS; i += 1) {
    // More than the detector's 280 ms between steps, so each swipe counts.
    await page.waitForTimeout(350);
    const started = await page.evaluate(() => {
      const mark = performance.mark('bench-switch');
      document.querySelector('.calendar-main').dispatchEvent(
        new WheelEvent('wheel', { deltaX: 120, bubbles: true, cancelable: true }),
      );
      return mark.startTime;
    });
    switches.push((await drawn(page, nextMonday)) - started);
    await page.getByRole('button', { name: 'Today' }).click();
    await drawn(page, monday);
  }

  console.log(`calendar week render, ${PER_WEEK} timed events, ${RUNS} runs, ${machine()}`);
  console.log(`navigation → week drawn, feed from the service: median ${median(cold).toFixed(1)} ms`);
  console.log(`navigation → week drawn, from the saved snapshot: median ${median(warm).toFixed(1)} ms`);
  console.log(`swipe → next week drawn (loaded range): median ${median(switches).toFixed(1)} ms`);
  console.log(`feed requests during the switches: ${feedRequests - requestsBefore}`);
} finally {
  await browser?.close();
  await service?.stop();
  await server?.close();
  await rm(work, { recursive: true, force: true });
}
