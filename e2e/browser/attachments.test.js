// A file attached from the editor's "Files & attachments" section in real
// Chromium against the real service: the file (generated here, a little over
// one chunk so it travels in two) is uploaded, the event is saved, and on
// reopening the attachment is listed and opens as a download of the same bytes.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { describe, it } from 'node:test';
import {
  day,
  eventBoxes,
  forgetCalendarSnapshots,
  HOUR,
  icsCalendar,
  icsTimedEvent,
  importCalendar,
  openPage,
  signUp,
  useWebStack,
  ZONE,
} from './harness.js';

const PAGE_OPTIONS = { viewport: { width: 1400, height: 900 }, timezoneId: ZONE, acceptDownloads: true };
const UPLOAD_PATH = '/api/google/attachments';
async function reloadFromService(page) {
  await forgetCalendarSnapshots(page);
  const feed = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/google/events');
  await page.reload();
  await feed;
  await eventBoxes(page, 'Review').waitFor();
  await page.locator('.calendar-grid-scroller').evaluate((scroller, top) => {
    scroller.scrollTop = top;
  }, 9 * HOUR);
}

async function openFilesSection(page) {
  const details = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/google/events/details');
  const box = await eventBoxes(page, 'Review').boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await details;
  const dialog = page.getByRole('dialog', { name: 'Edit event' });
  await dialog.getByRole('button', { name: 'Save event' }).waitFor();
  const more = dialog.getByRole('button', { name: 'More', exact: true });
  if ((await more.getAttribute('aria-expanded')) !== 'true') await more.click();
  await dialog.getByRole('button', { name: /^Files & attachments/ }).click();
  return dialog;
}

describe('attachments in a browser', { timeout: 120_000 }, () => {
  const stack = useWebStack();

  it('uploads a file in chunks, keeps it on the saved event and opens it after reopening', async () => {
    const { page, context, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, PAGE_OPTIONS);
    const email = `files-${process.pid}@example.com`;
    const lines = [];
    for (let i = 0; lines.join('').length < 1048576 + 5000; i += 1) lines.push(`agenda line ${i}\n`);
    const bytes = Buffer.from(lines.join(''));
    try {
      await signUp(page, email);
      await importCalendar(
        stack.service,
        email,
        icsCalendar(
          icsTimedEvent({
            uid: 'review@files.test',
            title: 'Review',
            date: day(1),
            start: 10 * 60,
            end: 11 * 60,
            zone: ZONE,
          }),
        ),
      );
      await reloadFromService(page);

      let dialog = await openFilesSection(page);
      const chunks = [];
      page.on('response', (response) => {
        if (new URL(response.url()).pathname === UPLOAD_PATH) chunks.push(response.status());
      });
      await dialog
        .getByLabel('Upload attachment')
        .setInputFiles({ name: 'agenda.txt', mimeType: 'text/plain', buffer: bytes });
      await dialog.getByRole('button', { name: 'agenda.txt', exact: true }).waitFor();
      assert.deepEqual(chunks, [200, 200, 200], 'one start and two chunks');
      assert.equal(await dialog.getByRole('alert').count(), 0);

      const saved = page.waitForResponse(
        (response) =>
          new URL(response.url()).pathname === '/api/google/events/change' && response.request().method() === 'POST',
      );
      await dialog.getByRole('button', { name: 'Save event' }).click();
      const change = await saved;
      assert.equal(change.status(), 200, await change.text());
      const [attachment] = change.request().postDataJSON().attachments;
      assert.equal(attachment.title, 'agenda.txt');
      assert.match(attachment.fileUrl, /^\/api\/attachments\/[0-9a-f]{32}$/);
      await page.getByRole('dialog').waitFor({ state: 'detached' });

      await reloadFromService(page);
      dialog = await openFilesSection(page);
      const listed = dialog.getByRole('button', { name: 'agenda.txt', exact: true });
      await listed.waitFor();
      const download = page.waitForEvent('download');
      await listed.click();
      const file = await download;
      assert.equal(file.suggestedFilename(), 'agenda.txt');
      assert.ok((await readFile(await file.path())).equals(bytes), 'the download holds the uploaded bytes');
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
});
