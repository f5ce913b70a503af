// Inviting another user of the same service in two real Chromium windows:
// Ann makes an event with Bob as her guest; Bob finds it in his calendar
// waiting for his answer, answers "Maybe" from the editor's "Meeting & guests"
// section, and Ann's editor then shows his answer.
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

const PAGE_OPTIONS = { viewport: { width: 1400, height: 900 }, timezoneId: ZONE };

async function reloadFromService(page) {
  await forgetCalendarSnapshots(page);
  const feed = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/google/events');
  await page.reload();
  await feed;
  await eventBoxes(page, 'Anchor').waitFor();
  await page.locator('.calendar-grid-scroller').evaluate((scroller, top) => {
    scroller.scrollTop = top;
  }, 7 * HOUR);
}

async function openGuestsSection(page, title) {
  const details = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/google/events/details');
  const box = await eventBoxes(page, title).boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await details;
  const dialog = page.getByRole('dialog', { name: 'Edit event' });
  await dialog.getByRole('button', { name: 'Save event' }).waitFor();
  const more = dialog.getByRole('button', { name: 'More', exact: true });
  if ((await more.getAttribute('aria-expanded')) !== 'true') await more.click();
  await dialog.getByRole('button', { name: 'Meeting & guests' }).click();
  return dialog;
}

describe('meetings in a browser', { timeout: 300_000 }, () => {
  const stack = useWebStack();

  it('invites a second user, who answers from the guests section, and the organiser sees the answer', async () => {
    const ann = await openPage(stack.browser, `${stack.server.origin}/`, PAGE_OPTIONS);
    const bob = await openPage(stack.browser, `${stack.server.origin}/`, PAGE_OPTIONS);
    const annEmail = `ann-${process.pid}@example.com`;
    const bobEmail = `bob-${process.pid}@example.com`;
    try {
      await signUp(bob.page, bobEmail);
      await importCalendar(stack.service, bobEmail, anchorCalendar('anchor-bob@meetings.test'));
      await signUp(ann.page, annEmail);
      await importCalendar(stack.service, annEmail, anchorCalendar('anchor-ann@meetings.test'));
      await reloadFromService(ann.page);

      // ---- Ann draws Tuesday 10:00–11:00 and invites Bob ----
      const from = await gridPointAt(ann.page, day(1), 10 * 60);
      const to = await gridPointAt(ann.page, day(1), 11 * 60);
      await ann.page.mouse.move(from.x, from.y);
      await ann.page.mouse.down();
      await ann.page.mouse.move(to.x, to.y, { steps: 10 });
      await ann.page.mouse.up();
      const created = ann.page.getByRole('dialog', { name: 'New event' });
      await created.getByPlaceholder('What’s the plan?').fill('Roadmap');
      const guestsToggle = created.getByRole('button', { name: /^Guests/ });
      if ((await guestsToggle.getAttribute('aria-expanded')) !== 'true') await guestsToggle.click();
      await created.getByRole('textbox', { name: 'Guests' }).fill(bobEmail);
      const change = nextChange(ann.page);
      await created.getByRole('button', { name: 'Create event' }).click();
      assert.deepEqual((await change).attendees, [bobEmail]);
      await ann.page.getByRole('dialog').waitFor({ state: 'detached' });

      // ---- Bob finds it waiting for his answer and answers Maybe ----
      await reloadFromService(bob.page);
      const invited = await openGuestsSection(bob.page, 'Roadmap');
      await invited.getByText(annEmail).waitFor();
      await invited.getByText('accepted · organiser').waitFor();
      const rsvp = invited.getByRole('combobox', { name: 'Your RSVP' });
      assert.equal(await rsvp.inputValue(), 'needsAction');
      const answer = nextChange(bob.page);
      await rsvp.selectOption('tentative');
      const answerBody = await answer;
      assert.equal(answerBody.action, 'respond');
      assert.equal(answerBody.responseStatus, 'tentative');
      assert.ok(answerBody.etag, 'the answer names the version it answers');
      await invited.getByText('tentative', { exact: true }).waitFor();
      // The dialog stays open after an answer.
      assert.ok(await invited.isVisible());

      // ---- Ann's editor shows Bob's answer ----
      await reloadFromService(ann.page);
      const organiser = await openGuestsSection(ann.page, 'Roadmap');
      await organiser.getByText(bobEmail).waitFor();
      await organiser.getByText('tentative', { exact: true }).waitFor();
      assert.equal(await organiser.getByRole('combobox', { name: 'Your RSVP' }).count(), 0);

      // ---- Ann finds a time both are free and moves the meeting there ----
      const searched = ann.page.waitForResponse(
        (response) => new URL(response.url()).pathname === '/api/google/availability',
      );
      await organiser.getByRole('button', { name: 'Find a meeting time' }).click();
      assert.equal((await searched).status(), 200);
      await organiser
        .getByText('Free across the checked calendars. Pick a time, then save to send invitations.')
        .waitFor();
      const slot = organiser.locator('.editor-search-answer button').first();
      const label = await slot.textContent();
      assert.match(label, /^[A-Z][a-z]{2}, [A-Z][a-z]{2} \d{1,2}, \d{1,2}:\d{2} [AP]M$/);
      await slot.click();
      const moved = nextChange(ann.page);
      await organiser.getByRole('button', { name: 'Save event' }).click();
      const movedBody = await moved;
      assert.equal(movedBody.action, 'update');
      assert.equal(
        new Intl.DateTimeFormat('en-US', {
          weekday: 'short',
          month: 'short',
          day: 'numeric',
          hour: 'numeric',
          minute: '2-digit',
          timeZone: ZONE,
        }).format(new Date(movedBody.start)),
        label,
      );
      assert.deepEqual([...ann.pageErrors, ...bob.pageErrors], []);
    } finally {
      await ann.context.close();
      await bob.context.close();
    }
  });
});
