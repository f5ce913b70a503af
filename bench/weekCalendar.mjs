// The benchmark user's busy week: 400 overlapping timed events on the five
// weekdays, imported into the real service, with the user signed up in the page.
import os from 'node:os';
import {
  addDays,
  icsCalendar,
  icsTimedEvent,
  importCalendar,
  signUp,
  todayIn,
  weekStart,
} from '../e2e/browser/harness.js';

export const PER_WEEK = 400;
export const ZONE = 'Europe/Berlin';
export const monday = weekStart(todayIn(ZONE));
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
export async function signUpWithBusyWeeks(page, service, name) {
  const email = `${name}-${process.pid}@example.com`;
  await signUp(page, email, 'plum-Bench-42!');
  await importCalendar(service, email, icsCalendar([...weekEvents(monday, 'a'), ...weekEvents(nextMonday, 'b')]));
  return email;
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
