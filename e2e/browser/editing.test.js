// Editing events by hand in a real Chromium against the real service: an event
// drawn on the grid and saved, moved to another day, resized by its handle,
// made weekly, changed for one occurrence, for this and the following ones and
// for the whole series, and deleted. After each reload the boxes must show what
// the service keeps.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  anchorCalendar,
  day,
  eventBoxes,
  forgetCalendarSnapshots,
  gridPointAt,
  HOUR,
  importCalendar,
  nextChange,
  openPage,
  signUp,
  useWebStack,
  ZONE,
} from './harness.js';

const CHANGE_PATH = '/api/google/events/change';
const PAGE_OPTIONS = { viewport: { width: 1400, height: 900 }, timezoneId: ZONE };

async function placeOf(locator) {
  await locator.waitFor();
  return locator.evaluate((element) => ({
    date: element.dataset.date,
    start: Number(element.dataset.start),
    end: Number(element.dataset.end),
  }));
}

/** Places of every box of the title in the shown days, by date. */
async function placesOf(page, title) {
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

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 10 });
  await page.mouse.up();
}

const centreOf = async (locator) => {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

/** A fresh start of the page on the week of today, drawn from the service rather than the snapshot. */
async function reloadFromService(page) {
  await forgetCalendarSnapshots(page);
  const feed = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/google/events');
  await page.reload();
  await feed;
  await eventBoxes(page, 'Anchor').waitFor();
  await showWorkingHours(page);
}

async function showWorkingHours(page) {
  await page.locator('.calendar-grid-scroller').evaluate((scroller, top) => {
    scroller.scrollTop = top;
  }, 7 * HOUR);
}

async function nextWeek(page) {
  const grid = await page.locator('.calendar-grid-scroller').boundingBox();
  await page.mouse.move(grid.x + grid.width / 2, grid.y + grid.height / 2);
  await page.mouse.wheel(150, 0);
  await page.waitForFunction((first) => document.querySelector('.calendar-day-header')?.dataset.date === first, day(7));
  // The slide-in animation moves the boxes for a moment.
  await page.waitForTimeout(300);
}

/** Opens the editor on a box by a press without movement, and waits for the event's details. */
async function openEditor(page, locator) {
  // The editor reads the event's details as it opens, and a panel that opens by itself ("More" for an
  // occurrence) does so when they arrive: a click on it before then would close it again.
  const details = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/google/events/details');
  await page.mouse.click(...Object.values(await centreOf(locator)));
  await details;
  const dialog = page.getByRole('dialog', { name: 'Edit event' });
  await dialog.getByRole('button', { name: 'Save event' }).waitFor();
  return dialog;
}

/** Opens the "More" panel; it opens by itself for an occurrence of a series. */
async function openMore(dialog) {
  const more = dialog.getByRole('button', { name: 'More', exact: true });
  if ((await more.getAttribute('aria-expanded')) !== 'true') await more.click();
}

async function openRepeatSection(dialog) {
  await openMore(dialog);
  await dialog.getByRole('button', { name: 'Repeat & time zone' }).click();
}

async function saveEvent(page, dialog) {
  const change = nextChange(page);
  await dialog.getByRole('button', { name: 'Save event' }).click();
  const body = await change;
  await dialog.waitFor({ state: 'detached' });
  return body;
}

describe('editing events in a browser', { timeout: 300_000 }, () => {
  const stack = useWebStack();

  it('draws, moves, resizes, repeats, changes by scope and deletes an event', async () => {
    const { context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, PAGE_OPTIONS);
    const email = `editing-${process.pid}@example.com`;
    try {
      await signUp(page, email);
      await importCalendar(stack.service, email, anchorCalendar('anchor@editing.test'));
      await reloadFromService(page);

      // ---- draw on Tuesday from 10:00 to 11:00, name it, create it ----
      await drag(page, await gridPointAt(page, day(1), 10 * 60), await gridPointAt(page, day(1), 11 * 60));
      const created = page.getByRole('dialog', { name: 'New event' });
      await created.getByPlaceholder('What’s the plan?').fill('Planning');
      let change = nextChange(page);
      await created.getByRole('button', { name: 'Create event' }).click();
      const createBody = await change;
      assert.equal(createBody.action, 'create');
      assert.equal(createBody.title, 'Planning');
      // Once saved, the closing dialog is headed "Edit event" (the event now
      // exists), so wait for the dialog itself to go, not for its old heading.
      await page.getByRole('dialog').waitFor({ state: 'detached' });
      assert.deepEqual(await placeOf(eventBoxes(page, 'Planning')), { date: day(1), start: 600, end: 660 });

      // ---- move it to Thursday 14:00, grabbed at its middle ----
      change = nextChange(page);
      await drag(page, await centreOf(eventBoxes(page, 'Planning')), await gridPointAt(page, day(3), 14 * 60 + 30));
      assert.equal((await change).action, 'update');
      assert.deepEqual(await placeOf(eventBoxes(page, 'Planning')), { date: day(3), start: 840, end: 900 });
      await page.getByRole('status').filter({ hasText: 'Planning scheduled for' }).waitFor();

      // ---- resize by its handle: one hour longer ----
      change = nextChange(page);
      const handle = await eventBoxes(page, 'Planning').locator('.calendar-resize-handle').boundingBox();
      const grip = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
      await drag(page, grip, { x: grip.x, y: grip.y + HOUR });
      await change;
      assert.deepEqual(await placeOf(eventBoxes(page, 'Planning')), { date: day(3), start: 840, end: 960 });

      // The service kept the new day and length.
      await reloadFromService(page);
      assert.deepEqual(await placesOf(page, 'Planning'), [{ date: day(3), start: 840, end: 960 }]);

      // ---- weekly on Thursday and Friday, six times ----
      let dialog = await openEditor(page, eventBoxes(page, 'Planning'));
      await openRepeatSection(dialog);
      await dialog.getByLabel('Repeat', { exact: true }).selectOption('WEEKLY');
      assert.equal(await dialog.getByRole('switch', { name: 'Thu' }).getAttribute('aria-checked'), 'true');
      await dialog.getByRole('switch', { name: 'Fri' }).click();
      await dialog.getByLabel('Repeat ending').selectOption('count');
      await dialog.getByLabel('Occurrence count').fill('6');
      const repeatBody = await saveEvent(page, dialog);
      assert.ok(
        repeatBody.recurrenceRules?.some(
          (rule) => /^RRULE:/.test(rule) && /FREQ=WEEKLY/.test(rule) && /BYDAY=TH,FR/.test(rule),
        ),
        JSON.stringify(repeatBody.recurrenceRules),
      );
      await reloadFromService(page);
      assert.deepEqual(await placesOf(page, 'Planning'), [
        { date: day(3), start: 840, end: 960 },
        { date: day(4), start: 840, end: 960 },
      ]);

      // ---- only this event: Friday moves to 9:00–10:00 ----
      dialog = await openEditor(page, eventBoxes(page, 'Planning', day(4)));
      await openMore(dialog);
      assert.equal(await dialog.getByLabel('Apply changes to').inputValue(), 'instance');
      await dialog.getByLabel('Start time').fill('09:00');
      await dialog.getByLabel('End time').fill('10:00');
      assert.equal((await saveEvent(page, dialog)).recurrenceScope ?? 'instance', 'instance');
      await reloadFromService(page);
      assert.deepEqual(await placesOf(page, 'Planning'), [
        { date: day(3), start: 840, end: 960 },
        { date: day(4), start: 540, end: 600 },
      ]);
      await nextWeek(page);
      assert.deepEqual(await placesOf(page, 'Planning'), [
        { date: day(10), start: 840, end: 960 },
        { date: day(11), start: 840, end: 960 },
      ]);

      // ---- this and following: from next week's Thursday on, a new title ----
      dialog = await openEditor(page, eventBoxes(page, 'Planning', day(10)));
      await openMore(dialog);
      await dialog.getByLabel('Apply changes to').selectOption('following');
      await dialog.getByPlaceholder('What’s the plan?').fill('Planning later');
      assert.equal((await saveEvent(page, dialog)).recurrenceScope, 'following');
      await reloadFromService(page);
      assert.deepEqual(await placesOf(page, 'Planning'), [
        { date: day(3), start: 840, end: 960 },
        { date: day(4), start: 540, end: 600 },
      ]);
      await nextWeek(page);
      assert.deepEqual(await placesOf(page, 'Planning'), []);
      assert.deepEqual(await placesOf(page, 'Planning later'), [
        { date: day(10), start: 840, end: 960 },
        { date: day(11), start: 840, end: 960 },
      ]);

      // ---- the whole series: this week's Thursday renames the first part ----
      await reloadFromService(page);
      dialog = await openEditor(page, eventBoxes(page, 'Planning', day(3)));
      await openMore(dialog);
      await dialog.getByLabel('Apply changes to').selectOption('series');
      await dialog.getByPlaceholder('What’s the plan?').fill('Planning all');
      assert.equal((await saveEvent(page, dialog)).recurrenceScope, 'series');
      await reloadFromService(page);
      assert.deepEqual(await placeOf(eventBoxes(page, 'Planning all', day(3))), { date: day(3), start: 840, end: 960 });
      assert.equal(await eventBoxes(page, 'Planning', day(3)).count(), 0);
      await nextWeek(page);
      assert.equal((await placesOf(page, 'Planning later')).length, 2, 'the split-off series keeps its own title');

      // ---- delete the whole first series ----
      await reloadFromService(page);
      dialog = await openEditor(page, eventBoxes(page, 'Planning all', day(3)));
      await openMore(dialog);
      await dialog.getByLabel('Apply changes to').selectOption('series');
      change = nextChange(page);
      await dialog.getByRole('button', { name: 'Delete' }).click();
      const deleteBody = await change;
      assert.equal(deleteBody.action, 'delete');
      assert.equal(deleteBody.recurrenceScope, 'series');
      await dialog.waitFor({ state: 'detached' });
      await reloadFromService(page);
      assert.deepEqual(await placesOf(page, 'Planning all'), []);
      assert.deepEqual(await placesOf(page, 'Planning'), []);
      await nextWeek(page);
      assert.equal((await placesOf(page, 'Planning later')).length, 2);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  it('refuses an end before the start with the editor’s message and sends nothing', async () => {
    const { context, page } = await openPage(stack.browser, `${stack.server.origin}/`, PAGE_OPTIONS);
    const email = `editing-bad-${process.pid}@example.com`;
    try {
      await signUp(page, email);
      await importCalendar(stack.service, email, anchorCalendar('anchor@bad.test'));
      await reloadFromService(page);
      const sent = [];
      page.on('request', (request) => {
        if (new URL(request.url()).pathname === CHANGE_PATH) sent.push(request);
      });

      // A press without movement opens a half-hour event at the pressed slot.
      await page.mouse.click(...Object.values(await gridPointAt(page, day(2), 12 * 60)));
      const dialog = page.getByRole('dialog', { name: 'New event' });
      assert.equal(await dialog.getByLabel('Start time').inputValue(), '12:00');
      assert.equal(await dialog.getByLabel('End time').inputValue(), '12:30');
      await dialog.getByPlaceholder('What’s the plan?').fill('Backwards');
      await dialog.getByLabel('End time').fill('11:00');
      await dialog.getByRole('button', { name: 'Create event' }).click();
      await dialog.getByRole('alert').filter({ hasText: 'Choose an end time after the start.' }).waitFor();
      assert.equal(sent.length, 0);
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await eventBoxes(page, 'Backwards').count(), 0);
    } finally {
      await context.close();
    }
  });
});
