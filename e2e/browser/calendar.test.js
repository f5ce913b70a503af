// The calendar view in a real Chromium against the real service: a user's
// imported events drawn at their minutes in two zones, mode keys, swipes and
// the date picker, and the saved snapshot painted before the network answers.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  HOUR,
  ZONE,
  addDays,
  forgetCalendarSnapshots,
  icsCalendar,
  icsTimedEvent,
  importCalendar,
  longDate,
  monday,
  openPage,
  signUp,
  todayIn,
  useWebStack,
  weekStart,
} from './harness.js';

const noon = (date) => Date.parse(`${date}T12:00:00Z`);

/** Minutes the zone is ahead of UTC at noon UTC of the date. */
function offsetMinutes(zone, date) {
  const name = new Intl.DateTimeFormat('en-US', { timeZone: zone, timeZoneName: 'longOffset' })
    .formatToParts(noon(date))
    .find((part) => part.type === 'timeZoneName').value;
  const match = /GMT([+-])(\d{2}):(\d{2})/.exec(name);
  return match ? (match[1] === '-' ? -1 : 1) * (Number(match[2]) * 60 + Number(match[3])) : 0;
}

const EVENTS = {
  standup: { title: 'Berlin standup', date: addDays(monday, 2), start: 9 * 60, end: 10 * 60 },
  review: { title: 'Design review', date: addDays(monday, 3), start: 13 * 60, end: 14 * 60 + 30 },
  nextWeek: { title: 'Next week sync', date: addDays(monday, 8), start: 11 * 60, end: 12 * 60 },
  later: { title: 'Planning later', date: addDays(monday, 22), start: 15 * 60, end: 16 * 60 },
};

function calendarText() {
  const lines = Object.entries(EVENTS).flatMap(([uid, event]) =>
    icsTimedEvent({ uid: `${uid}@calendar.test`, zone: ZONE, ...event }),
  );
  lines.push(
    'BEGIN:VEVENT',
    'UID:offsite@calendar.test',
    'SUMMARY:Offsite',
    `DTSTART;VALUE=DATE:${addDays(monday, 1).replaceAll('-', '')}`,
    `DTEND;VALUE=DATE:${addDays(monday, 4).replaceAll('-', '')}`,
    'END:VEVENT',
  );
  return icsCalendar(lines);
}

describe('calendar view in a browser', { timeout: 240_000 }, () => {
  const stack = useWebStack();

  const headerDates = (page) =>
    page.$$eval('.calendar-day-header', (buttons) => buttons.map((button) => button.dataset.date));

  /** Where an event box sits on the grid surface, in CSS pixels, and its date. */
  async function placeOf(page, title) {
    const box = page.getByRole('group', { name: new RegExp(`^${title},`) });
    await box.waitFor();
    // Laid-out values, not the bounding box: the entry animation scales boxes for a moment.
    return box.evaluate((element) => {
      const style = getComputedStyle(element);
      return { date: element.dataset.date, top: parseFloat(style.top), height: parseFloat(style.height) };
    });
  }

  it('draws the imported week, follows the zone, modes, swipes and the picker, and paints the snapshot first', async () => {
    const { context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, {
      viewport: { width: 1400, height: 900 },
    });
    const email = `calendar-${process.pid}@example.com`;
    try {
      await signUp(page, email);
      await importCalendar(stack.service, email, calendarText());
      // The empty calendar seen at sign-up may be saved already; without it the
      // grid positions itself for the imported week, not for an empty one.
      await forgetCalendarSnapshots(page);
      await page.reload();

      // The week of today, Monday to Friday, with the boxes at 69 px per hour.
      await page.getByRole('group', { name: /^Berlin standup,/ }).waitFor();
      assert.deepEqual(
        await headerDates(page),
        [0, 1, 2, 3, 4].map((n) => addDays(monday, n)),
      );
      assert.deepEqual(await placeOf(page, 'Berlin standup'), {
        date: EVENTS.standup.date,
        top: 9 * HOUR + 2,
        height: HOUR - 4,
      });
      assert.deepEqual(await placeOf(page, 'Design review'), {
        date: EVENTS.review.date,
        top: 13 * HOUR + 2,
        height: 1.5 * HOUR - 4,
      });
      assert.equal(
        await page.getByRole('group', { name: /^Berlin standup,/ }).getAttribute('aria-label'),
        `Berlin standup, ${longDate(EVENTS.standup.date).split(',')[0]}, 9 AM – 10 AM`,
      );
      assert.equal(await page.locator('.calendar-grid-surface').evaluate((surface) => surface.offsetHeight), 24 * HOUR);
      // Scrolled once the feed was shown: half an hour before the earliest event
      // of the selected date (today), else of the week.
      const today = todayIn(ZONE);
      const firstMinute = today === EVENTS.review.date ? EVENTS.review.start : EVENTS.standup.start;
      const scrollTop = await page.locator('.calendar-grid-scroller').evaluate((scroller) => scroller.scrollTop);
      assert.ok(Math.abs(scrollTop - ((firstMinute - 30) / 60) * HOUR) < 1, `scrolled to ${scrollTop}`);
      const offsite = page.locator('.calendar-all-day-cell').filter({ hasText: 'Offsite' });
      assert.deepEqual(
        await offsite.evaluateAll((cells) => cells.map((cell) => cell.dataset.date)),
        [1, 2, 3].map((n) => addDays(monday, n)),
      );

      // Another calendar zone: the same instant, moved by the zones' difference.
      await page.getByRole('button', { name: /^Calendar timezone: Europe \/ Berlin/ }).click();
      await page.getByRole('searchbox', { name: 'Search timezones' }).fill('new york');
      await page
        .getByRole('group', { name: 'Timezones' })
        .getByRole('button', { name: /^America \/ New York/ })
        .click();
      const shift = offsetMinutes(ZONE, EVENTS.standup.date) - offsetMinutes('America/New_York', EVENTS.standup.date);
      const inNewYork = await placeOf(page, 'Berlin standup');
      assert.equal(inNewYork.top, ((9 * 60 - shift) / 60) * HOUR + 2);
      assert.equal(inNewYork.height, HOUR - 4);
      assert.equal(
        await page.evaluate(
          () => Object.entries(localStorage).find(([key]) => key.startsWith('plumdial:calendar-zone:'))?.[1],
        ),
        'America/New_York',
      );
      await page.getByRole('button', { name: /^Calendar timezone: America \/ New York/ }).click();
      await page.getByRole('button', { name: 'Use device timezone' }).click();
      assert.equal((await placeOf(page, 'Berlin standup')).top, 9 * HOUR + 2);

      // Mode keys.
      for (const [key, count] of [
        ['1', 1],
        ['3', 3],
        ['7', 7],
        ['5', 5],
      ]) {
        await page.keyboard.press(key);
        assert.equal((await headerDates(page)).length, count, `key ${key}`);
      }

      // A horizontal wheel swipe over the grid moves one week each way.
      const grid = page.locator('.calendar-grid-scroller');
      const area = await grid.boundingBox();
      await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
      await page.mouse.wheel(150, 0);
      await page.waitForFunction(
        (first) => document.querySelector('.calendar-day-header')?.dataset.date === first,
        addDays(monday, 7),
      );
      assert.equal((await placeOf(page, 'Next week sync')).top, 11 * HOUR + 2);
      await page.waitForTimeout(400);
      await page.mouse.wheel(-150, 0);
      await page.waitForFunction(
        (first) => document.querySelector('.calendar-day-header')?.dataset.date === first,
        monday,
      );

      // The month picker jumps to a date three weeks on.
      await page.getByRole('button', { name: 'Choose calendar date' }).click();
      const picker = page.getByRole('dialog', { name: 'Choose calendar date picker' });
      const target = page.getByRole('button', { name: longDate(EVENTS.later.date, true), exact: true });
      for (let i = 0; i < 2 && !(await target.count()); i += 1)
        await picker.getByRole('button', { name: 'Next month' }).click();
      await target.click();
      assert.equal((await headerDates(page))[0], weekStart(EVENTS.later.date));
      assert.deepEqual(await placeOf(page, 'Planning later'), {
        date: EVENTS.later.date,
        top: 15 * HOUR + 2,
        height: HOUR - 4,
      });

      // Back to today, so the stored snapshot holds this month, then reload with
      // the feed request held: the saved events show before any answer.
      await page.getByRole('button', { name: 'Today' }).click();
      await page.getByRole('group', { name: /^Berlin standup,/ }).waitFor();
      await page.waitForFunction(() =>
        Object.entries(localStorage).some(
          ([key, value]) => key.startsWith('venna:calendar:v1:') && value.includes('Berlin standup'),
        ),
      );
      const held = [];
      await page.route(
        (url) => url.pathname === '/api/google/events',
        (route) => held.push(route),
      );
      const feedAsked = page.waitForRequest((request) => new URL(request.url()).pathname === '/api/google/events');
      await page.reload();
      await feedAsked;
      assert.deepEqual(await placeOf(page, 'Berlin standup'), {
        date: EVENTS.standup.date,
        top: 9 * HOUR + 2,
        height: HOUR - 4,
      });
      assert.equal(held.length, 1, 'the feed request is still waiting');
      await page.unroute((url) => url.pathname === '/api/google/events');
      await Promise.all(held.map((route) => route.continue()));
      await page.getByRole('group', { name: /^Design review,/ }).waitFor();
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
});
