// Repeating events and quick successive changes in a real Chromium against the
// real service: every change must move exactly what the user changed. One
// occurrence of a yearly all-day series renamed and another deleted on its
// own; a weekly series renamed from an occurrence that was moved on its own;
// and two keyboard resizes of one event sent before the first was answered.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  addDays,
  day,
  eventBoxes,
  forgetCalendarSnapshots,
  HOUR,
  icsCalendar,
  icsStamp,
  icsTimedEvent,
  importCalendar,
  longDate,
  openPage,
  signUp,
  useWebStack,
  WAIT_MS,
  ZONE,
} from './harness.js';

const CHANGE_PATH = '/api/google/events/change';
const FEED_PATH = '/api/google/events';
const PAGE_OPTIONS = { viewport: { width: 1400, height: 900 }, timezoneId: ZONE };
const CHANGED_ELSEWHERE = 'This event was changed elsewhere.';

const isChange = (response) =>
  new URL(response.url()).pathname === CHANGE_PATH && response.request().method() === 'POST';

/** What the service answered to a change request, with the body the page sent. */
async function answerOf(response) {
  const text = await response.text();
  let body = null;
  try {
    body = JSON.parse(text);
  } catch {
    // Kept as text in the failure message below.
  }
  return { status: response.status(), sent: response.request().postDataJSON(), body, text };
}

/** Resolves with the next change's answer; a refusal fails the test with the service's own words. */
async function nextChange(page) {
  const answer = await answerOf(await page.waitForResponse(isChange));
  assert.equal(
    answer.status,
    200,
    `the service answered ${answer.status}: ${answer.text} to ${JSON.stringify(answer.sent)}`,
  );
  return answer;
}

/** Places of every timed box of the title in the shown days, by date. */
function placesOf(page, title) {
  return eventBoxes(page, title).evaluateAll((elements) =>
    elements
      .map((element) => ({
        date: element.dataset.date,
        start: Number(element.dataset.start),
        end: Number(element.dataset.end),
      }))
      .sort((a, b) => a.date.localeCompare(b.date)),
  );
}

/** The all-day entries of a date, by their titles. */
function allDayTitles(page, date) {
  return page
    .locator(`.calendar-all-day-cell[data-date="${date}"] .calendar-all-day-entry`)
    .evaluateAll((entries) => entries.map((entry) => entry.textContent));
}

const allDayEntry = (page, date, title) =>
  page
    .locator(`.calendar-all-day-cell[data-date="${date}"] .calendar-all-day-entry`)
    .filter({ hasText: new RegExp(`^${title}$`) });

/** A fresh start of the page, drawn from the service rather than the snapshot, on the week of today. */
async function reloadFromService(page) {
  await forgetCalendarSnapshots(page);
  const feed = page.waitForResponse((response) => new URL(response.url()).pathname === FEED_PATH && response.ok());
  await page.reload();
  await feed;
  await page.getByRole('region', { name: 'Your calendars' }).waitFor();
}

/** Shows the week of a date through the calendar's date picker, and waits for that week's feed to be drawn. */
async function showWeekOf(page, date) {
  await page.getByRole('button', { name: 'Choose calendar date' }).click();
  const picker = page.getByRole('dialog', { name: 'Choose calendar date picker' });
  const target = picker.getByRole('button', { name: longDate(date, true), exact: true });
  for (let i = 0; i < 100 && !(await target.count()); i += 1)
    await picker.getByRole('button', { name: 'Next month' }).click();
  await target.click();
  await page.waitForFunction(
    (wanted) => [...document.querySelectorAll('.calendar-day-header')].some((header) => header.dataset.date === wanted),
    date,
  );
  // A date outside the loaded range asks the service again: callers wait for
  // something they know is there before they look for what must not be.
  await page.locator('.calendar-grid-scroller').evaluate((scroller, top) => {
    scroller.scrollTop = top;
  }, 7 * HOUR);
  // The slide-in animation moves the boxes for a moment.
  await page.waitForTimeout(300);
}

const centreOf = async (locator) => {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

/** Opens the editor on a timed box (a press without movement) or an all-day entry, and waits for the details. */
async function openEditor(page, locator, { timed = true } = {}) {
  if (timed) await page.mouse.click(...Object.values(await centreOf(locator)));
  else await locator.click();
  const dialog = page.getByRole('dialog', { name: 'Edit event' });
  await dialog.getByRole('button', { name: 'Save event' }).waitFor();
  return dialog;
}

/** Opens the "More" panel; it opens by itself for an occurrence of a series. */
async function openMore(dialog) {
  const more = dialog.getByRole('button', { name: 'More', exact: true });
  if ((await more.getAttribute('aria-expanded')) !== 'true') await more.click();
}

/** Bounds a wait that no Playwright call bounds for us. */
function within(promise, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not happen within ${WAIT_MS} ms`)), WAIT_MS);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

const compact = (date) => date.replaceAll('-', '');
const isWeekday = (date) => ![0, 6].includes(new Date(`${date}T12:00:00Z`).getUTCDay());
const yearsAfter = (date, n) => `${Number(date.slice(0, 4)) + n}${date.slice(4)}`;

describe('repeating events in a browser', { timeout: 300_000 }, () => {
  const stack = useWebStack();

  it('changes one occurrence of a yearly all-day series alone, then deletes another alone', async () => {
    const { context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, PAGE_OPTIONS);
    const email = `recurring-birthday-${process.pid}@example.com`;
    // This week's Wednesday, or Thursday when Wednesday is a 29 February; a
    // year on it falls on a Thursday or a Friday, which the five-day week shows.
    const birthday = day(2).endsWith('-02-29') ? day(3) : day(2);
    const nextYear = yearsAfter(birthday, 1);
    // A later birthday that falls on a weekday, so the five-day week shows it.
    const yearAfter = [2, 3, 4, 5, 6, 7, 8].map((n) => yearsAfter(birthday, n)).find(isWeekday);
    const firstBirthday = yearsAfter(birthday, -2);
    try {
      await signUp(page, email);
      await importCalendar(
        stack.service,
        email,
        icsCalendar([
          'BEGIN:VEVENT',
          'UID:birthday@recurring.test',
          'SUMMARY:Ada’s birthday',
          `DTSTART;VALUE=DATE:${compact(firstBirthday)}`,
          `DTEND;VALUE=DATE:${compact(addDays(firstBirthday, 1))}`,
          'RRULE:FREQ=YEARLY',
          'END:VEVENT',
          // Something that stays on next year's birthday, to know that day's feed is drawn.
          ...icsTimedEvent({
            uid: 'anchor@recurring.test',
            title: 'Anchor',
            date: nextYear,
            start: 480,
            end: 510,
            zone: ZONE,
          }),
        ]),
      );
      await reloadFromService(page);
      await allDayEntry(page, birthday, 'Ada’s birthday').waitFor();

      // ---- this year's birthday alone gets a new title ----
      let dialog = await openEditor(page, allDayEntry(page, birthday, 'Ada’s birthday'), { timed: false });
      await openMore(dialog);
      assert.equal(await dialog.getByLabel('Apply changes to').inputValue(), 'instance');
      await dialog.getByPlaceholder('What’s the plan?').fill('Ada’s birthday party');
      let change = nextChange(page);
      await dialog.getByRole('button', { name: 'Save event' }).click();
      const renamed = await change;
      assert.equal(renamed.sent.recurrenceScope ?? 'instance', 'instance');
      assert.equal(renamed.sent.allDay, true);
      await dialog.waitFor({ state: 'detached' });

      await reloadFromService(page);
      await allDayEntry(page, birthday, 'Ada’s birthday party').waitFor();
      assert.deepEqual(await allDayTitles(page, birthday), ['Ada’s birthday party']);
      await showWeekOf(page, nextYear);
      await allDayEntry(page, nextYear, 'Ada’s birthday').waitFor();
      assert.deepEqual(await allDayTitles(page, nextYear), ['Ada’s birthday']);

      // ---- next year's birthday alone is deleted ----
      dialog = await openEditor(page, allDayEntry(page, nextYear, 'Ada’s birthday'), { timed: false });
      await openMore(dialog);
      assert.equal(await dialog.getByLabel('Apply changes to').inputValue(), 'instance');
      change = nextChange(page);
      await dialog.getByRole('button', { name: 'Delete' }).click();
      const deleted = await change;
      assert.equal(deleted.sent.action, 'delete');
      assert.equal(deleted.body?.warning, undefined, `the delete was answered with a warning: ${deleted.text}`);
      await dialog.waitFor({ state: 'detached' });

      await reloadFromService(page);
      await allDayEntry(page, birthday, 'Ada’s birthday party').waitFor();
      assert.deepEqual(await allDayTitles(page, birthday), ['Ada’s birthday party']);
      await showWeekOf(page, nextYear);
      await eventBoxes(page, 'Anchor', nextYear).waitFor();
      assert.deepEqual(await allDayTitles(page, nextYear), []);
      await showWeekOf(page, yearAfter);
      await allDayEntry(page, yearAfter, 'Ada’s birthday').waitFor();
      assert.deepEqual(await allDayTitles(page, yearAfter), ['Ada’s birthday']);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  it('renames a whole weekly series from an occurrence moved on its own, moving nothing', async () => {
    const { context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, PAGE_OPTIONS);
    const email = `recurring-weekly-${process.pid}@example.com`;
    try {
      await signUp(page, email);
      // Tuesdays 10:00–11:00, four times; next week's Tuesday was moved to Thursday 15:00–16:00.
      await importCalendar(
        stack.service,
        email,
        icsCalendar([
          ...icsTimedEvent({
            uid: 'weekly@recurring.test',
            title: 'Weekly review',
            date: day(1),
            start: 600,
            end: 660,
            zone: ZONE,
          }).slice(0, -1),
          'RRULE:FREQ=WEEKLY;COUNT=4',
          'END:VEVENT',
          'BEGIN:VEVENT',
          'UID:weekly@recurring.test',
          `RECURRENCE-ID;TZID=${ZONE}:${icsStamp(day(8), 600)}`,
          'SUMMARY:Weekly review',
          `DTSTART;TZID=${ZONE}:${icsStamp(day(10), 900)}`,
          `DTEND;TZID=${ZONE}:${icsStamp(day(10), 960)}`,
          'END:VEVENT',
        ]),
      );
      await reloadFromService(page);
      await showWeekOf(page, day(7));
      await eventBoxes(page, 'Weekly review', day(10)).waitFor();
      assert.deepEqual(await placesOf(page, 'Weekly review'), [{ date: day(10), start: 900, end: 960 }]);

      // ---- the moved occurrence renames the entire series ----
      const dialog = await openEditor(page, eventBoxes(page, 'Weekly review', day(10)));
      await openMore(dialog);
      await dialog.getByLabel('Apply changes to').selectOption('series');
      await dialog.getByPlaceholder('What’s the plan?').fill('Team retro');
      const change = nextChange(page);
      await dialog.getByRole('button', { name: 'Save event' }).click();
      const saved = await change;
      assert.equal(saved.sent.recurrenceScope, 'series');
      assert.equal(saved.sent.timeZone, ZONE);
      await dialog.waitFor({ state: 'detached' });

      // Every occurrence has the new title; none of them moved.
      await reloadFromService(page);
      await showWeekOf(page, day(0));
      await eventBoxes(page, 'Team retro', day(1)).waitFor();
      assert.deepEqual(await placesOf(page, 'Weekly review'), []);
      assert.deepEqual(await placesOf(page, 'Team retro'), [{ date: day(1), start: 600, end: 660 }]);
      await showWeekOf(page, day(7));
      await eventBoxes(page, 'Team retro', day(10)).waitFor();
      assert.deepEqual(await placesOf(page, 'Team retro'), [{ date: day(10), start: 900, end: 960 }]);
      await showWeekOf(page, day(14));
      await eventBoxes(page, 'Team retro', day(15)).waitFor();
      assert.deepEqual(await placesOf(page, 'Team retro'), [{ date: day(15), start: 600, end: 660 }]);
      await showWeekOf(page, day(21));
      await eventBoxes(page, 'Team retro', day(22)).waitFor();
      assert.deepEqual(await placesOf(page, 'Team retro'), [{ date: day(22), start: 600, end: 660 }]);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  it('sends a second keyboard resize made before the first was answered, and keeps both', async () => {
    const { context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, PAGE_OPTIONS);
    const email = `recurring-resize-${process.pid}@example.com`;
    try {
      await signUp(page, email);
      await importCalendar(
        stack.service,
        email,
        icsCalendar(
          icsTimedEvent({
            uid: 'focus@recurring.test',
            title: 'Focus time',
            date: day(2),
            start: 600,
            end: 660,
            zone: ZONE,
          }),
        ),
      );
      await reloadFromService(page);
      await showWeekOf(page, day(0));
      await eventBoxes(page, 'Focus time', day(2)).waitFor();
      assert.deepEqual(await placesOf(page, 'Focus time'), [{ date: day(2), start: 600, end: 660 }]);

      // The first change is held at the network until the second key press has
      // been handled, so the two are certainly under way together.
      let releaseFirst;
      const firstHeld = new Promise((resolve) => {
        releaseFirst = resolve;
      });
      let firstArrived;
      const firstSent = new Promise((resolve) => {
        firstArrived = resolve;
      });
      let sent = 0;
      await page.route(
        (url) => url.pathname === CHANGE_PATH,
        async (route) => {
          sent += 1;
          if (sent === 1) {
            firstArrived();
            await firstHeld;
          }
          await route.continue();
        },
      );
      const answers = [];
      const bothAnswered = new Promise((resolve) => {
        page.on('response', async (response) => {
          if (!isChange(response)) return;
          answers.push(await answerOf(response));
          if (answers.length === 2) resolve();
        });
      });

      const handle = page.getByRole('button', { name: /^Resize Focus time,/ });
      await handle.focus();
      await page.keyboard.press('ArrowDown');
      await within(firstSent, 'the first resize request');
      await page.keyboard.press('ArrowDown');
      await page.waitForFunction(
        () => document.querySelector('.calendar-event[aria-label^="Focus time, "]')?.dataset.end === '690',
      );
      releaseFirst();
      await within(bothAnswered, 'answers to both resizes');

      assert.deepEqual(
        answers.map((answer) => answer.status),
        [200, 200],
        answers.map((answer) => answer.text).join('\n'),
      );
      assert.equal(
        answers[1].sent.etag,
        answers[0].body.etag,
        'the second resize names the version the first produced',
      );
      assert.equal(answers[1].sent.eventId, answers[0].body.eventId);
      assert.equal(await page.getByText(CHANGED_ELSEWHERE).count(), 0);

      await page.unroute((url) => url.pathname === CHANGE_PATH);
      await reloadFromService(page);
      await showWeekOf(page, day(0));
      await eventBoxes(page, 'Focus time', day(2)).waitFor();
      assert.deepEqual(await placesOf(page, 'Focus time'), [{ date: day(2), start: 600, end: 690 }]);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
});
