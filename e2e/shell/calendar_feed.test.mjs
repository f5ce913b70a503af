// The calendar feeding the status item and the reminders in the real shell: a
// user signs in through the account screen, events change on the service, and
// each feed the page applies reaches the item (read over D-Bus from a watcher
// acting as the panel) and the notification server (which records what it shows).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  Shell,
  buildDir,
  clickElement,
  dbusProperty,
  makeProfile,
  registeredItem,
  serviceApi as api,
  serviceSignUp,
  signInThroughPage,
  startHelper,
  waitFor,
} from './harness.mjs';

const PASSWORD = 'plum-Tree-42!';
const ITEM = 'org.kde.StatusNotifierItem';

const unquote = (text) => text.replace(/^\(<'?/, '').replace(/'?>,\)$/, '');
const isoSeconds = (ms) => new Date(Math.floor(ms / 1000) * 1000).toISOString();
const icsTime = (ms) => isoSeconds(ms).replace(/[-:]/g, '').replace('.000', '');

function notifications(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

describe('the calendar feeds the status item and the reminders', () => {
  let profile;
  let shell;
  let watcher;
  let server;
  let record;
  let item;
  let token;
  let email;
  let calendar;

  const label = async () => unquote(await dbusProperty(item, '/StatusNotifierItem', ITEM, 'XAyatanaLabel'));
  const tooltip = () => dbusProperty(item, '/StatusNotifierItem', ITEM, 'ToolTip');
  const pendingFile = () => path.join(profile.env.XDG_STATE_HOME, 'plumdial', 'reminders.json');
  const pendingIds = () =>
    existsSync(pendingFile()) ? JSON.parse(readFileSync(pendingFile(), 'utf8')).reminders.map((r) => r.id) : [];
  // A reload is a new start of the page: the snapshot first, then a fresh feed.
  const reload = () => shell.execute('location.reload()');
  const feedEvent = async (title) => {
    const today = new Date().toISOString().slice(0, 10);
    const feed = await api(token).get(`/api/google/events?date=${today}&overview=extended`);
    return feed.events.find((event) => event.title === title);
  };

  before(async () => {
    profile = makeProfile();
    record = path.join(profile.dir, 'notifications.jsonl');
    server = await startHelper('plumdial-test-notification-server', ['--record', record], profile.env, 'ready');
    watcher = await startHelper('plumdial-test-status-watcher', [], profile.env, 'ready');
    shell = await Shell.start(profile);
    item = await registeredItem(watcher);

    email = `feed-${process.pid}@example.com`;
    token = await serviceSignUp(email, PASSWORD);
    await signInThroughPage(shell, email, PASSWORD);
    const today = new Date().toISOString().slice(0, 10);
    calendar = (await api(token).get(`/api/google/events?date=${today}&overview=extended`)).calendars[0];
    assert.ok(calendar?.id, 'the user has a local calendar');
  });

  after(async () => {
    await shell?.stop();
    await watcher?.stop();
    await server?.stop();
    profile?.remove();
  });

  test('an invitation and an own event show and schedule; declining and deleting remove them at the next feed', async () => {
    const now = Date.now();
    // An invitation from someone else, written as another program would send it.
    const invitation = path.join(profile.dir, 'invitation.ics');
    writeFileSync(
      invitation,
      [
        'BEGIN:VCALENDAR',
        'VERSION:2.0',
        'PRODID:-//Example Corp//Mail//EN',
        'BEGIN:VEVENT',
        'UID:invite-1@example.org',
        `DTSTAMP:${icsTime(now)}`,
        `DTSTART:${icsTime(now + 20 * 60_000)}`,
        `DTEND:${icsTime(now + 50 * 60_000)}`,
        'SUMMARY:Roadmap with Ana',
        'ORGANIZER;CN=Ana:mailto:ana@example.org',
        'ATTENDEE;CN=Ana;PARTSTAT=ACCEPTED:mailto:ana@example.org',
        `ATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:${email}`,
        'END:VEVENT',
        'END:VCALENDAR',
        '',
      ].join('\r\n'),
    );
    execFileSync(path.join(buildDir, 'plumdial-service'), [
      'import',
      '--user',
      email,
      '--data',
      path.join(profile.env.XDG_DATA_HOME, 'plumdial'),
      invitation,
    ]);

    await api(token).change({
      action: 'create',
      accountId: calendar.accountId,
      calendarId: calendar.id,
      eventId: '',
      title: 'Design sync',
      start: isoSeconds(now + 40 * 60_000),
      end: isoSeconds(now + 70 * 60_000),
      allDay: false,
      reminderMinutes: 0,
      requestId: `design-${process.pid}`,
      timeZone: 'UTC',
    });

    await reload();
    await waitFor(async () => /^Roadmap with Ana · in (19|20) m$/.test(await label()), {
      what: 'the invitation as the next event',
      timeout: 30000,
    });
    await waitFor(() => pendingIds().length === 2, { what: 'both reminders to be scheduled' });

    const invite = await feedEvent('Roadmap with Ana');
    await api(token).change({
      action: 'respond',
      accountId: invite.accountId,
      calendarId: invite.calendarId,
      eventId: invite.googleEventId,
      responseStatus: 'declined',
    });
    await reload();
    await waitFor(async () => /^Design sync · in (39|40) m$/.test(await label()), {
      what: 'the declined invitation to leave the item',
      timeout: 30000,
    });
    await waitFor(() => pendingIds().length === 1, { what: "the declined event's reminder to go" });

    const own = await feedEvent('Design sync');
    await api(token).change({
      action: 'delete',
      accountId: own.accountId,
      calendarId: own.calendarId,
      eventId: own.googleEventId,
    });
    await reload();
    await waitFor(async () => /No events in the next 12 hours/.test(await tooltip()), {
      what: 'the deleted event to leave the item',
      timeout: 30000,
    });
    await waitFor(() => pendingIds().length === 0, { what: "the deleted event's reminder to go" });
  });

  test('a reminder at the start arrives at its time, and signing out empties the item and the reminders', async () => {
    const start = Math.ceil((Date.now() + 75_000) / 1000) * 1000;
    await api(token).change({
      action: 'create',
      accountId: calendar.accountId,
      calendarId: calendar.id,
      eventId: '',
      title: 'Standup',
      start: isoSeconds(start),
      end: isoSeconds(start + 15 * 60_000),
      allDay: false,
      reminderMinutes: 0,
      requestId: `standup-${process.pid}`,
      timeZone: 'UTC',
    });
    await reload();
    await waitFor(async () => /^Standup · in [12] m$/.test(await label()), {
      what: 'the event in the item',
      timeout: 30000,
    });

    const [shown] = await waitFor(
      () => {
        const seen = notifications(record).filter((n) => n.summary === 'Standup');
        return seen.length && seen;
      },
      { what: 'the reminder to be shown', timeout: 120000, interval: 500 },
    );
    assert.ok(shown.receivedAt >= start / 1000 - 0.25, 'not before the event starts');

    // A later event keeps a reminder pending, so clearing it on sign-out shows.
    await api(token).change({
      action: 'create',
      accountId: calendar.accountId,
      calendarId: calendar.id,
      eventId: '',
      title: 'Retro',
      start: isoSeconds(Date.now() + 3 * 3600_000),
      end: isoSeconds(Date.now() + 4 * 3600_000),
      allDay: false,
      reminderMinutes: 10,
      requestId: `retro-${process.pid}`,
      timeZone: 'UTC',
    });
    await reload();
    await waitFor(() => pendingIds().length === 1, {
      what: 'the later reminder to be scheduled',
      timeout: 30000,
    }).catch((error) => {
      throw new Error(
        `${error.message}; pending: ${existsSync(pendingFile()) ? readFileSync(pendingFile(), 'utf8') : 'none'}`,
      );
    });

    await clickElement(shell, '//button[@aria-label="Open account settings"]');
    await clickElement(shell, '//button[normalize-space()="Sign out"]');
    await waitFor(async () => /Welcome back\./.test(await shell.execute('return document.body.innerText')), {
      what: 'the sign-in screen after signing out',
    });
    await waitFor(async () => /No events in the next 12 hours/.test(await tooltip()), { what: 'the item to empty' });
    await waitFor(() => pendingIds().length === 0, { what: 'the pending reminders to be cleared' });
  });
});
