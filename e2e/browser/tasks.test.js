// The task list and the day lens in a real Chromium against the real service:
// a task added, checked, undone with Ctrl+Z and read back from the service; a
// day's entries and overlaps in the lens and its "whole calendar" switch; and an
// event dropped onto the sidebar that leaves the grid and becomes a task.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  HOUR,
  ZONE,
  addDays,
  day,
  forgetCalendarSnapshots,
  icsCalendar,
  icsTimedEvent,
  importCalendar,
  longDate,
  openPage,
  signUp,
  useWebStack,
} from './harness.js';

const TASKS_PATH = '/api/tasks';

const LENS_DAY = day(2);
const EVENTS = [
  { uid: 'a@tasks.test', title: 'Lens A', date: LENS_DAY, start: 9 * 60, end: 10 * 60 },
  { uid: 'b@tasks.test', title: 'Lens B', date: LENS_DAY, start: 9 * 60 + 30, end: 10 * 60 + 30 },
  { uid: 'c@tasks.test', title: 'Lens C', date: LENS_DAY, start: 9 * 60 + 45, end: 11 * 60 },
  { uid: 'd@tasks.test', title: 'Lens D', date: LENS_DAY, start: 15 * 60, end: 16 * 60 },
  { uid: 'drop@tasks.test', title: 'Drop me', date: day(3), start: 13 * 60, end: 14 * 60 },
];

function calendarText() {
  const lines = EVENTS.flatMap((event) => icsTimedEvent({ ...event, zone: ZONE }));
  const compact = LENS_DAY.replaceAll('-', '');
  lines.push(
    'BEGIN:VEVENT',
    'UID:holiday@tasks.test',
    'SUMMARY:Lens holiday',
    `DTSTART;VALUE=DATE:${compact}`,
    `DTEND;VALUE=DATE:${addDays(LENS_DAY, 1).replaceAll('-', '')}`,
    'END:VEVENT',
  );
  return icsCalendar(lines);
}

/** The next task change (POST) the service answered, with its body. */
function nextTaskChange(page) {
  return page
    .waitForResponse(
      (response) => new URL(response.url()).pathname === TASKS_PATH && response.request().method() === 'POST',
    )
    .then(async (response) => {
      assert.equal(response.status(), 200, await response.text());
      return response.request().postDataJSON();
    });
}

/**
 * Reloads with the saved calendar and the locally kept task list gone, so both
 * the grid and the tasks show what the service holds.
 */
async function reloadFromService(page, email) {
  await forgetCalendarSnapshots(page);
  await page.evaluate((key) => localStorage.removeItem(key), `venna:tasks:${email}`);
  const imported = page.waitForResponse((response) => new URL(response.url()).pathname === TASKS_PATH);
  await page.reload();
  await imported;
  await page.locator('.calendar-event[aria-label^="Lens A, "]').waitFor();
}

const taskTitles = (page) =>
  page.locator('.sidebar-task').evaluateAll((items) =>
    items.map((item) => ({
      title: item.querySelector('.sidebar-task-title').textContent,
      done: item.classList.contains('is-done'),
    })),
  );

describe('tasks and the day lens in a browser', { timeout: 240_000 }, () => {
  let context;
  let page;
  let pageErrors;
  const email = `tasks-${process.pid}@example.com`;

  // Registered first, so the page closes before the browser does.
  after(async () => {
    await context?.close();
  });
  const stack = useWebStack();
  before(async () => {
    ({ context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, {
      viewport: { width: 1400, height: 900 },
      timezoneId: ZONE,
    }));
    await signUp(page, email);
    await importCalendar(stack.service, email, calendarText());
    await reloadFromService(page, email);
  });

  it('adds a task, checks it, undoes that with Ctrl+Z, and reads the service’s list back', async () => {
    const tasks = page.getByRole('region', { name: 'Your tasks' });
    await tasks.getByText('No tasks yet.').waitFor();
    await tasks.getByRole('button', { name: 'Create a task' }).click();
    const editor = page.getByRole('dialog', { name: 'New task' });
    await editor.getByPlaceholder('What’s the plan?').fill('Water the plants');
    let change = nextTaskChange(page);
    await editor.getByRole('button', { name: 'Save task' }).click();
    const added = await change;
    assert.deepEqual(
      added.upserts.map((task) => [task.title, task.done, task.group]),
      [['Water the plants', false, 'Today']],
    );
    await editor.waitFor({ state: 'detached' });
    await tasks.getByRole('button', { name: /1 open/ }).waitFor();

    change = nextTaskChange(page);
    await tasks.getByRole('checkbox', { name: 'Water the plants' }).check();
    assert.deepEqual(
      (await change).upserts.map((task) => Object.keys(task).sort()),
      [['done', 'id']],
    );
    await tasks.getByRole('button', { name: /0 open/ }).waitFor();

    // The focus is on the checkbox, which is no text entry: the undo belongs to the list.
    change = nextTaskChange(page);
    await page.keyboard.press('Control+z');
    assert.equal((await change).upserts[0].done, false);
    assert.equal(await tasks.getByRole('checkbox', { name: 'Water the plants' }).isChecked(), false);
    await page.getByRole('status').filter({ hasText: 'Task change undone.' }).waitFor();

    await reloadFromService(page, email);
    await page.getByRole('checkbox', { name: 'Water the plants' }).waitFor();
    assert.deepEqual(await taskTitles(page), [{ title: 'Water the plants', done: false }]);
  });

  it('lists a day’s entries and overlaps in the day lens, and gives that day the whole calendar', async () => {
    await page.getByRole('button', { name: `Open day lens for ${longDate(LENS_DAY)}` }).click();
    const lens = page.locator('dialog.day-lens');
    await lens.waitFor();
    // The all-day entry first, then by start.
    assert.deepEqual(await lens.locator('.day-lens-title').allTextContents(), [
      'Lens holiday',
      'Lens A',
      'Lens B',
      'Lens C',
      'Lens D',
    ]);
    assert.match(await lens.locator('.day-lens-meta').textContent(), /^5 events · Europe\/Berlin$/);
    // A, B and C overlap one another; D and the all-day entry overlap nothing.
    assert.match(await lens.locator('.day-lens-overlaps').textContent(), /3 overlapping pairs/);

    await lens.getByRole('button', { name: /Give this day the whole calendar/ }).click();
    await lens.waitFor({ state: 'detached' });
    const shown = await page.$$eval('.calendar-day-header', (buttons) => buttons.map((button) => button.dataset.date));
    assert.deepEqual(shown, [LENS_DAY]);
    assert.equal(await page.getByRole('combobox', { name: 'Calendar view' }).inputValue(), 'Day');
    await page.keyboard.press('5');
  });

  it('turns an event dropped onto the sidebar into a task', async () => {
    const box = page.locator('.calendar-event[aria-label^="Drop me, "]');
    await page.locator('.calendar-grid-scroller').evaluate((scroller, top) => {
      scroller.scrollTop = top;
    }, 9 * HOUR);
    const from = await box.boundingBox();
    const sidebar = await page
      .getByRole('complementary', { name: 'Calendar overview and upcoming events' })
      .boundingBox();
    const removed = page.waitForResponse(
      (response) =>
        new URL(response.url()).pathname === '/api/google/events/change' && response.request().method() === 'POST',
    );
    const taskAdded = nextTaskChange(page);

    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(sidebar.x + sidebar.width / 2, sidebar.y + sidebar.height / 2, { steps: 12 });
    assert.ok(
      await page.locator('.calendar-view.is-task-drop-target').count(),
      'the sidebar shows itself as the drop target',
    );
    await page.mouse.up();

    const change = await removed;
    assert.equal(change.request().postDataJSON().action, 'delete');
    assert.equal(change.status(), 200);
    assert.deepEqual(
      (await taskAdded).upserts.map((task) => task.title),
      ['Drop me'],
    );
    await page.getByRole('status').filter({ hasText: 'Drop me moved to your tasks.' }).waitFor();
    assert.equal(await box.count(), 0);

    await reloadFromService(page, email);
    await page.getByRole('checkbox', { name: 'Drop me' }).waitFor();
    assert.deepEqual(await taskTitles(page), [
      { title: 'Water the plants', done: false },
      { title: 'Drop me', done: false },
    ]);
    assert.equal(await page.locator('.calendar-event[aria-label^="Drop me, "]').count(), 0);
    assert.deepEqual(pageErrors, []);
  });
});
