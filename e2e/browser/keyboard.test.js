// Keyboard-only stories in a real Chromium against the real service: signing up, creating an
// event with N at the next free slot, going to today with T, reaching the task list past the
// sidebar month (one Tab stop), and opening and closing the editor with Escape.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { TEST_PASSWORD, openPage, useWebStack } from './harness.js';

describe('the keyboard all the way', { timeout: 120_000 }, () => {
  const stack = useWebStack();
  let context;
  let page;
  let pageErrors;
  before(async () => {
    ({ context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, {
      viewport: { width: 1400, height: 900 },
    }));
  });
  after(async () => context?.close());

  const press = async (locator, key = 'Enter') => {
    await locator.focus();
    await page.keyboard.press(key);
  };

  it('signs up with the keyboard alone', async () => {
    await page.getByRole('heading', { level: 1, name: 'Welcome back.' }).waitFor();
    await press(page.getByRole('button', { name: 'Create an account' }));
    await page.getByLabel('Email address').focus();
    await page.keyboard.type(`keys-${process.pid}@example.com`);
    await page.getByLabel('Password', { exact: true }).focus();
    await page.keyboard.type(TEST_PASSWORD);
    await page.getByLabel('Confirm password').focus();
    await page.keyboard.type(TEST_PASSWORD);
    await press(page.getByRole('checkbox'), 'Space');
    await page.getByLabel('Confirm password').focus();
    await page.keyboard.press('Enter');
    await page.getByRole('region', { name: 'Your calendars' }).waitFor();
  });

  it('N opens the editor at the next free slot of the selected day, and Escape closes it', async () => {
    // The Day view, so the selected day shows whatever weekday today is.
    await page.locator('body').focus();
    await page.keyboard.press('1');
    const button = page.getByRole('button', { name: 'New event' });
    assert.match(await button.getAttribute('title'), /\(N\)$/);
    await page.locator('body').focus();
    await page.keyboard.press('n');
    const dialog = page.getByRole('dialog', { name: 'New event' });
    await dialog.waitFor();
    // The title field has the focus; the start is a quarter hour on the free part of the day.
    const title = dialog.getByRole('textbox', { name: 'Title' });
    await page.waitForFunction((element) => element === document.activeElement, await title.elementHandle());
    assert.match(await dialog.getByLabel('Start time').inputValue(), /^\d\d:(00|15|30|45)$/);
    // A click on the heading must not take Escape away.
    await dialog.getByRole('heading', { name: 'New event' }).click();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await page.keyboard.press('n');
    await dialog.waitFor();
    await page.keyboard.type('Written by keys');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await page.locator('.calendar-event[aria-label^="Written by keys, "]').waitFor();
  });

  it('T goes back to today, as the Today button’s tooltip says', async () => {
    assert.equal(await page.getByRole('button', { name: 'Today' }).getAttribute('title'), 'Go to today (T)');
    const header = () => page.locator('.calendar-day-header.is-today').count();
    // Away from today with the toolbar's own step button (paging has its own tests), then T from a
    // window where no field holds the focus.
    const next = page.locator('.calendar-step-button').last();
    await next.click();
    await next.click();
    await page.waitForFunction(() => document.querySelector('.calendar-day-header.is-today') === null);
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await page.waitForFunction(() => document.activeElement === document.body);
    assert.equal(await header(), 0);
    await page.keyboard.press('t');
    await page.locator('.calendar-day-header.is-today').first().waitFor();
  });

  it('reaches the task list from the sidebar month in a few Tab presses', async () => {
    const month = page.locator('.sidebar-month-toggle');
    await month.focus();
    let presses = 0;
    while (presses < 60) {
      await page.keyboard.press('Tab');
      presses += 1;
      const inTasks = await page.evaluate(() => document.activeElement?.closest('[aria-label="Your tasks"]') !== null);
      if (inTasks) break;
    }
    console.log(`Tab presses from the sidebar month to the task list: ${presses}`);
    // The month heading, its two steps, the close button, the one day stop, then the list.
    assert.ok(presses <= 6, `${presses} Tab presses`);
    assert.deepEqual(pageErrors, []);
  });
});
