// Booking links in a real Chromium against the real service: the owner makes a
// link in the manager (whose code is fetched only when it first opens), a guest
// books on the public page, and the owner sees the booking.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { ZONE, addDays, openPage, signUp, todayIn, useWebStack } from './harness.js';

/** The code in the mail to the address, from the service's outbox. */
async function codeFor(dataDir, email) {
  const dir = path.join(dataDir, 'outbox');
  for (const name of (await readdir(dir)).sort().reverse()) {
    const mail = await readFile(path.join(dir, name), 'utf8');
    const code = mail.includes(`To: ${email}\r\n`) && /Your code to book .*: (\d{6})/.exec(mail);
    if (code) return code[1];
  }
  throw new Error(`no code for ${email}`);
}

describe('booking links in a browser', { timeout: 180_000 }, () => {
  const stack = useWebStack();
  let linkUrl = '';
  let ownerState;

  it('walks the manager through its three steps and shows the link to share', async () => {
    const { context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`);
    try {
      const chunks = [];
      page.on('request', (request) => {
        if (/BookingLinksManager/.test(request.url())) chunks.push(request.url());
      });
      await signUp(page, 'owner@booking.test');
      assert.deepEqual(chunks, [], 'the manager is not fetched before it opens');

      await page.getByRole('button', { name: 'Create booking link' }).click();
      const dialog = page.getByRole('dialog', { name: 'Offer a little time' });
      await dialog.waitFor();
      assert.ok(chunks.length > 0, 'opening fetched the manager');

      await dialog.getByRole('button', { name: 'Choose free time' }).click();
      assert.equal(await dialog.getByRole('alert').textContent(), 'Give your link a name first.');
      await dialog.getByLabel('What are we making time for?').fill('Coffee <b>with</b> me');
      await dialog.getByRole('button', { name: '45 min' }).click();
      await dialog.getByRole('button', { name: '30 min' }).click();
      await dialog.getByRole('button', { name: 'Choose free time' }).click();

      await dialog.getByText('Pick a free stretch to get started.').waitFor();
      await dialog.getByLabel('Window date').fill(addDays(todayIn(ZONE), 2));
      await dialog.getByLabel('Window start').fill('09:00');
      await dialog.getByLabel('Window end').fill('10:00');
      await dialog.getByRole('button', { name: 'Add window' }).click();
      await dialog.getByText('1 time window selected').waitFor();
      // A touching window on the same day joins the first.
      await dialog.getByLabel('Window start').fill('10:00');
      await dialog.getByLabel('Window end').fill('11:00');
      await dialog.getByRole('button', { name: 'Add window' }).click();
      await dialog.getByText('· 9:00 AM – 11:00 AM').waitFor();

      // Dragging across free time offers it: 14:00 to 15:00 on the same day.
      await dialog.getByText('Only a confirmed booking creates an event.').waitFor();
      const column = dialog.locator(`.offer-grid-column[data-day="${addDays(todayIn(ZONE), 2)}"]`);
      const box = await column.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + 240);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y + 262, { steps: 4 });
      await page.mouse.move(box.x + box.width / 2, box.y + 280, { steps: 4 });
      await column.getByText('Offering 60 min').waitFor();
      await page.mouse.up();
      await dialog.getByText('2 time windows selected').waitFor();
      await dialog.getByText('· 2:00 PM – 3:00 PM').waitFor();

      await dialog.getByRole('button', { name: 'Preview link' }).click();
      await dialog.getByText('Here’s what your guest will see. 6 appointment times are available right now.').waitFor();
      // The preview is the guest's picker: a typed wish narrows the times.
      const picker = dialog.getByRole('group', { name: 'Choose a time' });
      assert.equal(await picker.getByRole('button', { name: /^\d+:\d\d (AM|PM)$/ }).count(), 6);
      await dialog.getByLabel('When would you like to meet?').fill('after 10am');
      await dialog.getByRole('button', { name: 'Find a time' }).click();
      await dialog.getByText('Found a little room. Pick a time below.').waitFor();
      assert.deepEqual(await picker.getByRole('button', { name: /^\d+:\d\d (AM|PM)$/ }).allTextContents(), [
        '10:00 AM',
        '10:30 AM',
        '2:00 PM',
        '2:30 PM',
      ]);
      await picker.getByRole('button', { name: '10:30 AM' }).click();
      assert.equal(await picker.getByRole('button', { name: '10:30 AM' }).getAttribute('aria-pressed'), 'true');
      await dialog.getByRole('button', { name: 'Create link' }).click();
      await page.getByRole('dialog', { name: 'Ready to share' }).waitFor();
      linkUrl = await page.getByLabel('Your booking link').inputValue();
      ownerState = await context.storageState();
      assert.match(linkUrl, new RegExp(`^${stack.service.origin}/book/[A-Za-z0-9_-]{32}$`));
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  it('lets a guest type a wish, pick a time and book, with the keyboard', async () => {
    assert.ok(linkUrl, 'the link from the manager');
    const { context, page, pageErrors } = await openPage(stack.browser, linkUrl);
    try {
      // The owner's title comes through as text.
      assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'Coffee <b>with</b> me');
      await page.getByLabel('When would you like to meet?').fill('morning please');
      await page.keyboard.press('Enter');
      await page.getByText('Found a little room. Pick a time below.').waitFor();
      await page.getByLabel('10:30 AM').check();
      await page.getByLabel('Your name').fill('Grace Guest');
      await page.getByLabel('Your email').fill('grace@example.com');
      await page.getByRole('button', { name: 'Book this time' }).press('Enter');
      // The e-mail is verified with a code sent through the mail path (the outbox here).
      await page.getByText('We sent a code to grace@example.com').waitFor();
      await page.getByLabel('Code from your email').fill(await codeFor(stack.service.dataDir, 'grace@example.com'));
      await page.getByRole('button', { name: 'Confirm booking' }).press('Enter');
      await page.waitForLoadState();
      await page.getByText('You’re booked. The invitation is on its way.').waitFor();
      assert.match(await page.textContent('main'), /Grace Guest · .* · 10:30 AM \(Europe\/Berlin\) · confirmed/);

      // The time is gone for the next guest.
      await page.goto(linkUrl);
      assert.equal(await page.getByLabel('10:30 AM').count(), 0);
      assert.equal(await page.getByLabel('10:00 AM').count(), 1);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  it('shows the owner the booking, and cancels it from the links view', async () => {
    assert.ok(ownerState, 'the owner signed in');
    const { context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, {
      storageState: ownerState,
    });
    try {
      await page.getByRole('button', { name: 'Create booking link' }).click();
      const dialog = page.getByRole('dialog');
      await dialog.getByRole('button', { name: 'Your links' }).click();
      await dialog.getByRole('heading', { name: 'Your booking links' }).waitFor();
      await dialog.getByText('30 min · Open for booking · 2 offered windows').waitFor();
      const booking = dialog.getByRole('listitem').filter({ hasText: 'Grace Guest' });
      await booking.getByText(/· confirmed/).waitFor();
      await booking.getByRole('button', { name: 'Cancel' }).click();
      const reloaded = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/google/events');
      await booking.getByRole('button', { name: 'Confirm cancel' }).click();
      await booking.getByText(/· cancelled/).waitFor();
      await reloaded;
      await dialog.getByRole('button', { name: 'Pause' }).click();
      await dialog.getByText('30 min · Paused · 2 offered windows').waitFor();
      await page.keyboard.press('Escape');
      assert.equal(await page.getByRole('dialog').count(), 0);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
});
