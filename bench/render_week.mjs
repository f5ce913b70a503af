// Time to draw a week of 400 timed events, from the view's own performance
// marks ("calendar-view-drawn", set when a render with a new day set or event
// count is committed). Prints the median over RUNS (default 10) of:
//   - navigation → week drawn, without a saved snapshot (the feed comes from the service);
//   - navigation → week drawn, from the saved snapshot (before the network answers);
//   - next-week swipe → next week drawn, inside the loaded range (no request).
// The user, the service and the web build are made afresh in temp dirs.
import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  buildWebInto,
  launchBrowser,
  openPage,
  serviceBinary,
  startService,
  startStaticServer,
} from '../e2e/browser/harness.js';

const RUNS = Number(process.env.RUNS || 10);
const PER_WEEK = 400;
const ZONE = 'Europe/Berlin';
const DAY_MS = 86_400_000;
const noon = (date) => Date.parse(`${date}T12:00:00Z`);
const addDays = (date, n) => new Date(noon(date) + n * DAY_MS).toISOString().slice(0, 10);
const today = new Intl.DateTimeFormat('en-CA', { timeZone: ZONE }).format(new Date());
const monday = addDays(today, -((new Date(noon(today)).getUTCDay() + 6) % 7));
const nextMonday = addDays(monday, 7);

/** 80 overlapping events on each weekday of the week, 07:00 to 19:30. */
function weekEvents(firstDay, tag) {
  const pad = (n) => String(n).padStart(2, '0');
  const stamp = (date, minute) => `${date.replaceAll('-', '')}T${pad(Math.floor(minute / 60))}${pad(minute % 60)}00`;
  const lines = [];
  for (let i = 0; i < PER_WEEK; i += 1) {
    const date = addDays(firstDay, i % 5);
    const start = 7 * 60 + (Math.floor(i / 5) % 48) * 15;
    const end = start + 30 + (i % 4) * 20;
    lines.push(
      'BEGIN:VEVENT',
      `UID:${tag}-${i}@bench.test`,
      `SUMMARY:Bench ${tag} ${i}`,
      `DTSTART;TZID=${ZONE}:${stamp(date, start)}`,
      `DTEND;TZID=${ZONE}:${stamp(date, end)}`,
      'END:VEVENT',
    );
  }
  return lines;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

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

  const email = `bench-render-${process.pid}@example.com`;
  await page.getByRole('button', { name: 'Create an account' }).click();
  await page.getByLabel('Email address').fill(email);
  await page.getByLabel('Password', { exact: true }).fill('plum-Bench-42!');
  await page.getByLabel('Confirm password').fill('plum-Bench-42!');
  await page.getByRole('checkbox').check();
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('region', { name: 'Your calendars' }).waitFor();

  const ics = path.join(work, 'week.ics');
  const body = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Plumdial bench//EN', ...weekEvents(monday, 'a'), ...weekEvents(nextMonday, 'b'), 'END:VCALENDAR'];
  await writeFile(ics, `${body.join('\r\n')}\r\n`);
  await promisify(execFile)(serviceBinary, ['import', '--user', email, '--data', service.dataDir, ics]);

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

  console.log(`calendar week render, ${PER_WEEK} timed events, ${RUNS} runs, ${os.cpus().length} cores`);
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
