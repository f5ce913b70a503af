// Dictation in a real Chromium against the real service and its offline
// recognizer: a fake microphone plays a request spoken by espeak-ng (made
// here, never stored in the tree); the recorder's clip goes through the WAV
// encoder to the service and comes back as text to review, then into the
// chat's draft. Needs espeak-ng and the speech model (fetched at first use).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { chromium } from 'playwright-core';
import { WAIT_MS, ZONE, signUp, useWebStack } from './harness.js';

describe('voice input in a browser', { timeout: 240_000 }, () => {
  let browser;
  let page;
  let dir;
  const email = `voice-${process.pid}@example.com`;

  after(async () => {
    await browser?.close();
    if (dir) await rm(dir, { recursive: true, force: true });
  });
  const stack = useWebStack();
  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), 'plumdial-voice-'));
    const spoken = path.join(dir, 'request.wav');
    execFileSync('espeak-ng', ['-v', 'en-us', '-s', '150', '-w', spoken, 'move my three pm meeting to Thursday']);
    browser = await chromium.launch({
      executablePath: process.env.PLUMDIAL_CHROMIUM || '/usr/bin/chromium',
      timeout: WAIT_MS,
      args: [
        '--disable-gpu',
        '--disable-background-networking',
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        `--use-file-for-fake-audio-capture=${spoken}%noloop`,
      ],
    });
    const context = await browser.newContext({ locale: 'en-US', timezoneId: ZONE });
    context.setDefaultTimeout(WAIT_MS);
    page = await context.newPage();
    await page.goto(`${stack.server.origin}/`);
    await signUp(page, email);
  });

  it('records, transcribes on the service, and hands the reviewed text to the draft', async () => {
    const panel = page.locator('#desktop-chat-panel');
    await panel.getByRole('textbox', { name: 'Ask Plumdial' }).fill('please');
    await panel.getByRole('button', { name: 'Record voice' }).click();
    const voice = page.getByRole('group', { name: 'Voice input' });
    await voice.getByText('A little room to speak').waitFor();
    await voice.getByText(/Recording · 0:0[3-9] \/ 2:00/).waitFor();
    // Sending waits while the recorder is busy.
    assert.equal(await panel.getByRole('button', { name: 'Send message' }).isDisabled(), true);
    const sent = page.waitForRequest((request) => new URL(request.url()).pathname === '/api/assistant/transcribe');
    await voice.getByRole('button', { name: 'Stop & transcribe' }).click();
    const upload = await sent;
    assert.match(upload.headers()['content-type'], /^multipart\/form-data/);
    const transcript = voice.getByRole('textbox', { name: 'Transcript' });
    await transcript.waitFor({ timeout: 120_000 });
    assert.match(await transcript.inputValue(), /thursday/i);
    await voice.getByText('Choose Send in chat when you’re ready.').waitFor();
    await voice.getByRole('button', { name: 'Use text' }).click();
    await voice.waitFor({ state: 'detached' });
    const draft = await panel.getByRole('textbox', { name: 'Ask Plumdial' }).inputValue();
    assert.match(draft, /^please .*thursday/i);
  });
});
