// The benchmark user's busy week: 400 overlapping timed events on the five
// weekdays, imported into the real service, with the user signed up in the page.
import { mkdtemp, rm } from 'node:fs/promises';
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
  signUp,
  startService,
  startStaticServer,
} from '../e2e/browser/harness.js';

export const PER_WEEK = 400;
export { ZONE, monday };
export const nextMonday = addDays(monday, 7);

/** 80 overlapping events on each weekday of the week from `firstDay`, 07:00 to 19:30. */
export function weekEvents(firstDay, tag) {
  const lines = [];
  for (let i = 0; i < PER_WEEK; i += 1) {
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
async function signUpWithBusyWeeks(page, service, name) {
  const email = `${name}-${process.pid}@example.com`;
  await signUp(page, email, 'plum-Bench-42!');
  await importCalendar(service, email, icsCalendar([...weekEvents(monday, 'a'), ...weekEvents(nextMonday, 'b')]));
  return email;
}

/**
 * A fresh service, the web UI built for it and Chromium, all in a temp dir named
 * after `name`, and a page whose new user has the busy weeks imported (not yet
 * drawn: the page shows what it had at sign-up until it is reloaded). `close`
 * stops everything and removes the temp dir.
 */
export async function openBusyWeeks(name) {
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
    await buildWebInto(webDir, service.origin);
    browser = await launchBrowser();
    const { page } = await openPage(browser, `${server.origin}/`, { viewport: { width: 1440, height: 900 }, timezoneId: ZONE });
    page.setDefaultTimeout(60_000);
    await signUpWithBusyWeeks(page, service, name);
    return { page, close };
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
