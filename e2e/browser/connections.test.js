// Connected accounts and calendar files in a real Chromium against the real service: an
// Apple/CalDAV account connected through the form (Radicale with a password file stands in
// for iCloud), its events in the grid, a wrong password refused, the account removed; and a
// calendar file imported from the window with its report.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { ZONE, day, icsCalendar, icsTimedEvent, openPage, signUp, useWebStack } from './harness.js';

const APPLE_ID = 'ada@icloud.example';
const APP_PASSWORD = 'abcd-efgh-ijkl-mnop';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

/** Radicale on a free port with one user in a plain password file, and a calendar holding one event. */
async function startCalDavServer() {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'plumdial-radicale-'));
  const port = await freePort();
  await writeFile(path.join(dir, 'users'), `${APPLE_ID}:${APP_PASSWORD}\n`);
  await writeFile(
    path.join(dir, 'config'),
    `[server]\nhosts = 127.0.0.1:${port}\n[auth]\ntype = htpasswd\nhtpasswd_filename = ${path.join(dir, 'users')}\n` +
      `htpasswd_encryption = plain\n[rights]\ntype = owner_only\n[storage]\nfilesystem_folder = ${path.join(dir, 'collections')}\n` +
      '[logging]\nlevel = warning\n',
  );
  const child = spawn('/usr/bin/python3', ['-m', 'radicale', '--config', path.join(dir, 'config')], {
    stdio: 'ignore',
  });
  const origin = `http://127.0.0.1:${port}`;
  const auth = { Authorization: 'Basic ' + Buffer.from(`${APPLE_ID}:${APP_PASSWORD}`).toString('base64') };
  for (let tries = 0; ; tries++) {
    try {
      await fetch(origin + '/');
      break;
    } catch (error) {
      if (tries > 100) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  const calendar = `/${encodeURIComponent(APPLE_ID)}/work/`;
  const made = await fetch(origin + calendar, {
    method: 'MKCALENDAR',
    headers: { ...auth, 'Content-Type': 'application/xml' },
    body:
      '<?xml version="1.0" encoding="utf-8"?><c:mkcalendar xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" ' +
      'xmlns:a="http://apple.com/ns/ical/"><d:set><d:prop><d:displayname>Work</d:displayname>' +
      '<a:calendar-color>#2E7D32FF</a:calendar-color></d:prop></d:set></c:mkcalendar>',
  });
  assert.ok([200, 201].includes(made.status), `MKCALENDAR answered ${made.status}`);
  const put = await fetch(origin + calendar + 'planning.ics', {
    method: 'PUT',
    headers: { ...auth, 'Content-Type': 'text/calendar; charset=utf-8' },
    body: icsCalendar(
      icsTimedEvent({
        uid: 'planning@radicale.test',
        title: 'Planning with Ada',
        date: day(2),
        start: 10 * 60,
        end: 11 * 60,
        zone: ZONE,
      }),
    ),
  });
  assert.ok([200, 201, 204].includes(put.status), `PUT answered ${put.status}`);
  return {
    origin,
    stop: async () => {
      child.kill('SIGTERM');
      await rm(dir, { recursive: true, force: true });
    },
  };
}

describe('connected accounts and calendar files in a browser', { timeout: 240_000 }, () => {
  let context;
  let page;
  let pageErrors;
  let calDav;
  const email = `connections-${process.pid}@example.com`;

  after(async () => {
    await context?.close();
    await calDav?.stop();
  });
  const stack = useWebStack();
  before(async () => {
    calDav = await startCalDavServer();
    ({ context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, {
      viewport: { width: 1400, height: 900 },
      timezoneId: ZONE,
    }));
    await signUp(page, email);
  });

  const openAccount = async () => {
    await page.getByRole('button', { name: 'Open account settings' }).click();
    await page.getByRole('tab', { name: 'Connections' }).click();
    await page.getByText('Connected accounts').waitFor();
  };

  it('connects a CalDAV account through the Apple form, shows its events, and removes it', async () => {
    await openAccount();
    await page.getByRole('button', { name: 'Add Apple Calendar' }).click();
    const form = page.getByRole('form', { name: 'Connect Apple Calendar' });
    await form.getByText('Advanced').click();
    await form.getByLabel('CalDAV server').fill(calDav.origin);
    await form.getByLabel('Apple Account email').fill(APPLE_ID);

    // A wrong password: the service's sentence, the password emptied, the e-mail kept.
    await form.getByLabel('App-specific password').fill('wrong-wrong-wrong');
    await form.getByRole('button', { name: 'Connect Apple Calendar' }).click();
    await form.getByRole('alert').filter({ hasText: 'didn’t accept' }).waitFor();
    assert.equal(await form.getByLabel('App-specific password').inputValue(), '');
    assert.equal(await form.getByLabel('Apple Account email').inputValue(), APPLE_ID);

    await form.getByLabel('App-specific password').fill(APP_PASSWORD);
    await form.getByRole('button', { name: 'Connect Apple Calendar' }).click();
    await form.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: `Remove ${APPLE_ID}` }).waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.calendar-event[aria-label^="Planning with Ada, "]').waitFor();

    await openAccount();
    const removal = page.waitForResponse(
      (response) =>
        new URL(response.url()).pathname === '/api/google/connections' && response.request().method() === 'DELETE',
    );
    await page.getByRole('button', { name: `Remove ${APPLE_ID}` }).click();
    assert.equal((await removal).status(), 200);
    await page.getByRole('button', { name: `Remove ${APPLE_ID}` }).waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.locator('.calendar-event[aria-label^="Planning with Ada, "]').waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors, []);
  });

  it('imports a calendar file from the window and says what it skipped', async () => {
    const text = icsCalendar([
      ...icsTimedEvent({
        uid: 'trip@file.test',
        title: 'Train to Lyon',
        date: day(3),
        start: 8 * 60,
        end: 9 * 60,
        zone: ZONE,
      }),
      'BEGIN:VEVENT',
      'UID:ancient@file.test',
      'SUMMARY:Coronation',
      'DTSTART:18380628T100000Z',
      'DTEND:18380628T120000Z',
      'END:VEVENT',
    ]);
    await openAccount();
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Import calendar file…' }).click();
    await (await chooser).setFiles({ name: 'trip.ics', mimeType: 'text/calendar', buffer: Buffer.from(text) });
    await page.getByText('Imported 1 event from trip.ics.').waitFor();
    await page.getByText('One item was skipped:').waitFor();
    await page.getByText(/Coronation/).waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.calendar-event[aria-label^="Train to Lyon, "]').waitFor();
    assert.deepEqual(pageErrors, []);
  });
});
