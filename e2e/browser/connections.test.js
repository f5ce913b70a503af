// Connected accounts and calendar files in a real Chromium against the real service: a
// CalDAV account on the user's own server (Radicale with a password file and a plain user
// name) connected through its dialog by keyboard alone, a wrong password refused with a
// sentence that names the server, the account row with its server, calendars and last sync,
// "Sync now" bringing a server change in at once, the account removed; and a calendar file
// imported from the window with its report.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { ZONE, day, icsCalendar, icsTimedEvent, openPage, signUp, useWebStack } from './harness.js';

// A user name, not an address, and a password far longer than an app-specific one.
const LOGIN = 'ada';
const PASSWORD = 'correct horse battery staple, and then some';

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
  await writeFile(path.join(dir, 'users'), `${LOGIN}:${PASSWORD}\n`);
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
  const auth = { Authorization: 'Basic ' + Buffer.from(`${LOGIN}:${PASSWORD}`).toString('base64') };
  for (let tries = 0; ; tries++) {
    try {
      await fetch(origin + '/');
      break;
    } catch (error) {
      if (tries > 100) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  const calendar = `/${encodeURIComponent(LOGIN)}/office/`;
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
    /** Writes one more event straight into the server's calendar, as another client would. */
    put: async (uid, title, start) => {
      const answer = await fetch(origin + calendar + `${uid}.ics`, {
        method: 'PUT',
        headers: { ...auth, 'Content-Type': 'text/calendar; charset=utf-8' },
        body: icsCalendar(icsTimedEvent({ uid, title, date: day(2), start, end: start + 60, zone: ZONE })),
      });
      assert.ok([200, 201, 204].includes(answer.status), `PUT answered ${answer.status}`);
    },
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

  /** Presses the control by keyboard: it gets the focus as Tab would bring it there, then Enter. */
  const press = async (locator) => {
    await locator.focus();
    await page.keyboard.press('Enter');
  };

  it('connects a CalDAV account by keyboard, shows its row, syncs it now, and removes it', async () => {
    await openAccount();
    await press(page.getByRole('button', { name: 'Add CalDAV account' }));
    const form = page.getByRole('form', { name: 'Connect a CalDAV account' });
    await form.waitFor();
    // The dialog opens on its first control, the provider; typing picks one.
    assert.equal(await form.getByLabel('Provider').evaluate((element) => element === document.activeElement), true);
    await page.keyboard.type('Another');
    assert.equal(await form.getByLabel('Provider').inputValue(), 'other');
    await page.keyboard.press('Tab');
    await page.keyboard.type(calDav.origin);
    await page.keyboard.press('Tab');
    await page.keyboard.type(LOGIN);
    await page.keyboard.press('Tab');
    await page.keyboard.type('wrong-wrong-wrong');
    await page.keyboard.press('Enter');

    // The service's sentence names the server, the password is emptied and has the focus again.
    const alert = form.getByRole('alert');
    await alert.filter({ hasText: '127.0.0.1 didn’t accept that user name and password.' }).waitFor();
    assert.doesNotMatch(await form.textContent(), /Apple|iCloud|\bMac\b/);
    const password = form.getByLabel('Password', { exact: true });
    assert.equal(await password.inputValue(), '');
    assert.equal(await password.evaluate((element) => element === document.activeElement), true);
    assert.equal(await form.getByLabel('User name or email').inputValue(), LOGIN);

    await page.keyboard.type(PASSWORD);
    await page.keyboard.press('Enter');
    await form.waitFor({ state: 'detached' });
    // Back on the button that opened it, in the settings dialog, which is still open.
    assert.equal(
      await page
        .getByRole('button', { name: 'Add CalDAV account' })
        .evaluate((element) => element === document.activeElement),
      true,
    );
    const calendars = page.getByRole('list', { name: `Calendars: ${LOGIN}` });
    await calendars.getByText('Work').waitFor();
    const row = page.locator('.connections-row').filter({ has: calendars });
    await row.getByText('127.0.0.1').waitFor();
    await row.getByText(/^Last synced (just now|1 minute ago)$/).waitFor();
    assert.equal(
      await calendars.locator('.connections-calendar-dot').evaluate((dot) => getComputedStyle(dot).backgroundColor),
      'rgb(46, 125, 50)',
    );
    await page.keyboard.press('Escape');
    await page.locator('.calendar-event[aria-label^="Planning with Ada, "]').waitFor();

    // A change made on the server: the periodic sync is minutes away, "Sync now" brings it at once.
    await calDav.put('late@radicale.test', 'Added on the server', 14 * 60);
    await openAccount();
    const synced = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/connections/sync');
    await press(page.getByRole('button', { name: `Sync ${LOGIN} now` }));
    assert.equal((await synced).status(), 200);
    await page.keyboard.press('Escape');
    await page.locator('.calendar-event[aria-label^="Added on the server, "]').waitFor();

    await openAccount();
    const removal = page.waitForResponse(
      (response) =>
        new URL(response.url()).pathname === '/api/google/connections' && response.request().method() === 'DELETE',
    );
    await press(page.getByRole('button', { name: `Remove ${LOGIN}` }));
    assert.equal((await removal).status(), 200);
    await page.getByRole('button', { name: `Remove ${LOGIN}` }).waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.locator('.calendar-event[aria-label^="Planning with Ada, "]').waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors, []);
  });

  it('offers no Google button on a service without a Google client', async () => {
    await openAccount();
    const panel = page.getByRole('region', { name: 'Connected accounts' });
    await panel.getByRole('button', { name: 'Add CalDAV account' }).waitFor();
    assert.equal(await panel.getByRole('button', { name: /Google/ }).count(), 0);
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('button', { name: 'Connect Google Calendar' }).count(), 0);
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
