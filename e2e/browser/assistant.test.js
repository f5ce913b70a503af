// The assistant chat in a real Chromium against the real service: a request
// in plain words makes an event that the calendar then shows, the answer's
// link opens that event, a question lists it, and the panel's visibility is
// kept across a reload.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { ZONE, openPage, signUp, useWebStack } from './harness.js';

const ASSISTANT_PATH = '/api/assistant';

describe('the assistant chat in a browser', { timeout: 180_000 }, () => {
  let context;
  let page;
  let pageErrors;
  const email = `assistant-${process.pid}@example.com`;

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
  });

  /** Sends a message from the chat field and answers the request body the page sent. */
  async function send(text) {
    const panel = page.locator('#desktop-chat-panel');
    await panel.getByRole('textbox', { name: 'Ask Plumdial' }).fill(text);
    const asked = page.waitForRequest((request) => new URL(request.url()).pathname === ASSISTANT_PATH);
    await panel.getByRole('button', { name: 'Send message' }).click();
    return (await asked).postDataJSON();
  }

  it('creates an event from a sentence, reloads the calendar and links the event', async () => {
    const panel = page.locator('#desktop-chat-panel');
    await panel.waitFor();
    const reloaded = page.waitForResponse(
      (response) => new URL(response.url()).pathname === '/api/google/events' && response.status() === 200,
    );
    const body = await send('lunch with Ana tomorrow at 1pm for an hour');
    assert.deepEqual(Object.keys(body), ['message', 'stream', 'requestId', 'timeZone', 'history']);
    assert.equal(body.timeZone, ZONE);
    assert.equal(body.stream, true);
    const log = panel.getByRole('log');
    await log.getByText(/^Added /).waitFor();
    await reloaded;
    assert.match(await log.innerText(), /Lunch with Ana/);

    // The link shows the event's week and opens the event in the editor.
    await log.getByRole('button', { name: 'Show Lunch with Ana in calendar' }).click();
    const editor = page.getByRole('dialog', { name: 'Edit event' });
    await editor.waitFor();
    assert.equal(await editor.getByRole('textbox').first().inputValue(), 'Lunch with Ana');
    await editor.getByRole('button', { name: 'Close editor' }).click();
    await page.locator('.calendar-event[aria-label^="Lunch with Ana, "]').first().waitFor();
  });

  it('answers a question from the feed and sends the earlier exchange as history', async () => {
    const body = await send('what’s on tomorrow?');
    assert.deepEqual(
      body.history.map((entry) => entry.role),
      ['user', 'assistant'],
    );
    const log = page.locator('#desktop-chat-panel').getByRole('log');
    await log.getByText('Here’s tomorrow:').waitFor();
    await log.getByRole('button', { name: 'Show Lunch with Ana in calendar' }).last().waitFor();
  });

  it('hides from the toolbar and stays hidden after a reload', async () => {
    await page.getByRole('button', { name: 'Hide chat' }).click();
    await page.locator('#desktop-chat-panel').waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => localStorage.getItem('venna:chat-visible:v1')), 'false');
    await page.reload();
    await page.getByRole('region', { name: 'Your calendars' }).waitFor();
    await page.getByRole('button', { name: 'Show chat' }).waitFor();
    assert.equal(await page.locator('#desktop-chat-panel').isVisible(), false);
    await page.getByRole('button', { name: 'Show chat' }).click();
    await page.locator('#desktop-chat-panel').getByRole('textbox', { name: 'Ask Plumdial' }).waitFor();

    // The settings switch sets the same visibility.
    await page.getByRole('button', { name: 'Open account settings' }).click();
    await page.getByRole('dialog').getByRole('tab', { name: 'Preferences' }).click();
    const keep = page.getByRole('dialog').getByRole('switch', { name: /Keep chat visible/ });
    assert.equal(await keep.isChecked(), true);
    await keep.uncheck();
    await page.getByRole('button', { name: 'Close account settings' }).click();
    await page.locator('#desktop-chat-panel').waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => localStorage.getItem('venna:chat-visible:v1')), 'false');
    assert.deepEqual(pageErrors, []);
  });
});
