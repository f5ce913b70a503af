// The command palette in a real Chromium against the real service: Ctrl+K,
// the arrow keys with wrap-around, the view modes' second level with Backspace
// and Escape, an event two years away found by the service's search (words in
// an unspaced script too) and opened in the editor, and text that looks like
// search syntax answered without an error.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  ZONE,
  addDays,
  day,
  forgetCalendarSnapshots,
  icsCalendar,
  icsTimedEvent,
  importCalendar,
  openPage,
  signUp,
  useWebStack,
} from './harness.js';

const SEARCH_PATH = '/api/google/events/search';
const FAR_DAY = addDays(day(0), -730);

describe('the command palette in a browser', { timeout: 240_000 }, () => {
  let context;
  let page;
  let pageErrors;
  const email = `palette-${process.pid}@example.com`;
  const searches = [];

  after(async () => {
    await context?.close();
  });
  const stack = useWebStack();
  before(async () => {
    ({ context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, {
      viewport: { width: 1400, height: 900 },
      timezoneId: ZONE,
    }));
    page.on('request', (request) => {
      const url = new URL(request.url());
      if (url.pathname === SEARCH_PATH) searches.push(url.searchParams.get('q'));
    });
    await signUp(page, email);
    const lines = [
      ...icsTimedEvent({
        uid: 'far@palette.test',
        title: '第3回東京会議',
        date: FAR_DAY,
        start: 600,
        end: 660,
        zone: ZONE,
      }),
      ...icsTimedEvent({
        uid: 'near@palette.test',
        title: 'Weekly planning',
        date: day(2),
        start: 540,
        end: 600,
        zone: ZONE,
      }),
    ];
    await importCalendar(stack.service, email, icsCalendar(lines));
    await forgetCalendarSnapshots(page);
    await page.reload();
    await page.locator('.calendar-event[aria-label^="Weekly planning, "]').waitFor();
  });

  const dialog = () => page.getByRole('dialog', { name: 'Plumdial commands' });
  const field = () => dialog().getByRole('combobox');
  const activeLabel = () =>
    page.evaluate(() => {
      const input = document.querySelector('.venna-command-dialog input');
      const id = input?.getAttribute('aria-activedescendant');
      return id ? document.getElementById(id)?.querySelector('.venna-command-label')?.textContent : null;
    });

  it('opens with Ctrl+K, moves with wrap-around, and closes with Escape and with Ctrl+K', async () => {
    await page.keyboard.press('Control+k');
    await field().waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
    const options = dialog().getByRole('option');
    // With booking links and the assistant in this workspace, all ten commands show.
    assert.equal(await options.count(), 10);
    assert.equal(await options.first().locator('.venna-command-label').textContent(), 'Create booking link');
    const label = (n) => options.nth(n).locator('.venna-command-label').textContent();
    assert.equal(await activeLabel(), await label(0));
    await page.keyboard.press('ArrowUp');
    assert.equal(await activeLabel(), await label(9));
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await activeLabel(), await label(1));
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    await page.keyboard.press('Control+k');
    await field().waitFor();
    await page.keyboard.press('Control+k');
    await dialog().waitFor({ state: 'detached' });
  });

  it('ranks commands by the query and opens the view modes as a second level', async () => {
    await page.getByRole('button', { name: 'Open command menu' }).click();
    await field().waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
    await field().fill('week');
    // Ranking follows the deferred query: wait for the list to take the whole word.
    await page.waitForFunction(
      () =>
        document.querySelector('.venna-command-option:nth-of-type(1) .venna-command-label')?.textContent !==
        'Create an event',
    );
    await page.waitForFunction(() => document.querySelectorAll('.venna-command-option').length === 4);
    const labels = await dialog().locator('.venna-command-label').allInnerTexts();
    // 80 for the event whose title begins with the word, 60 for the commands holding it, 40 for the view
    // command's keywords.
    assert.deepEqual(labels, ['Weekly planning', 'Jump to next week', 'Jump to previous week', 'Change calendar view']);
    assert.deepEqual(await dialog().locator('.venna-command-group').allTextContents(), ['Events', 'Actions']);

    await field().fill('change calendar view');
    await page.keyboard.press('Enter');
    await dialog().getByRole('combobox', { name: 'Search Change calendar view' }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.venna-command-option').length === 4);
    assert.deepEqual(await dialog().locator('.venna-command-label').allInnerTexts(), [
      'Week view',
      '7 days view',
      '3 days view',
      'Day view',
    ]);
    await page.keyboard.press('Backspace');
    await dialog().getByRole('combobox', { name: 'Search commands, events, and tasks' }).waitFor();
    await field().fill('change calendar view');
    await page.keyboard.press('Enter');
    await dialog().getByRole('combobox', { name: 'Search Change calendar view' }).waitFor();
    // Escape at the second level goes back, not out.
    await page.keyboard.press('Escape');
    await dialog().getByRole('combobox', { name: 'Search commands, events, and tasks' }).waitFor();
    assert.equal(await field().inputValue(), '');
    await field().fill('change calendar view');
    await page.keyboard.press('Enter');
    await dialog().getByRole('combobox', { name: 'Search Change calendar view' }).waitFor();
    await page.keyboard.type('day');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('combobox', { name: 'Calendar view' }).inputValue(), 'Day');
  });

  it('shows the tasks: a collapsed task section opens and its heading takes the focus', async () => {
    const toggle = page.locator('.sidebar-tasks-toggle');
    await toggle.click();
    assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
    await page.keyboard.press('Control+k');
    await field().waitFor();
    await field().fill('show my tasks');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    await page.waitForFunction(
      () => document.querySelector('.sidebar-tasks-toggle')?.getAttribute('aria-expanded') === 'true',
    );
    await page.waitForFunction(() => document.activeElement?.classList.contains('sidebar-tasks-heading'));
  });

  it('finds an event two years away through the service and opens it in the editor', async () => {
    await page.keyboard.press('Control+k');
    await field().waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
    await page.keyboard.type('東');
    // One character: local matches only.
    await page.waitForTimeout(400);
    assert.deepEqual(searches, []);
    const answered = page.waitForResponse((response) => new URL(response.url()).pathname === SEARCH_PATH);
    await page.keyboard.type('京');
    assert.equal((await answered).status(), 200);
    const found = dialog().getByRole('option', { name: /第3回東京会議/ });
    await found.waitFor();
    assert.equal(await dialog().locator('.venna-command-group').first().textContent(), 'Events');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    const editor = page.locator('[role="dialog"][aria-labelledby="editor-heading"]');
    await editor.waitFor();
    const values = await editor.locator('input').evaluateAll((inputs) => inputs.map((input) => input.value));
    assert.ok(values.includes('第3回東京会議'), values.join(' | '));
    assert.deepEqual(searches, ['東京']);
  });

  it('answers text that looks like search syntax without showing an error', async () => {
    // The editor keeps Ctrl+K while it is open.
    await page.keyboard.press('Escape');
    await page.locator('[role="dialog"][aria-labelledby="editor-heading"]').waitFor({ state: 'detached' });
    await page.keyboard.press('Control+k');
    await field().waitFor();
    for (const text of ['"NEAR(*', '%_', '-planning', 'x'.repeat(3000)]) {
      const answered = page.waitForResponse((response) => new URL(response.url()).pathname === SEARCH_PATH);
      await field().fill(text);
      assert.equal((await answered).status(), 200, text.slice(0, 20));
      await dialog()
        .getByText('No matches. Try a name, place, or detail.')
        .or(dialog().getByRole('option').first())
        .waitFor();
      assert.equal(await dialog().locator('.venna-command-status').count(), 0);
    }
    assert.deepEqual(pageErrors, []);
  });
});
