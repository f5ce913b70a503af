import { describe, expect, it } from 'vitest';
import { allDay, makeFeed, timed } from '../testing';
import type { CalendarFeed, FeedEvent } from '../calendar/feed';
import {
  REMINDER_DENIED_MESSAGE,
  REMINDER_ERROR_MESSAGE,
  deriveReminders,
  midnightInZone,
  mergeReminderEvents,
  reminderMessage,
  timedLabel,
} from './reminderList';

const NOW = Date.parse('2026-01-05T12:00:00Z');
const seconds = (iso: string) => Date.parse(iso) / 1000;

function derive(events: FeedEvent[], localZone = 'UTC', now = NOW) {
  return deriveReminders({ events, now, localZone });
}

describe('mergeReminderEvents', () => {
  const weekFeed = (events: FeedEvent[], overrides: Partial<CalendarFeed> = {}) =>
    makeFeed({ events, range: { from: '2026-01-05', to: '2026-01-12' }, ...overrides });
  const withMinutes = (event: FeedEvent) => ({ ...event, notificationMinutes: [10] });

  it.each([
    ['no range', { range: undefined as unknown as CalendarFeed['range'] }],
    ['an error entry', { errors: ['Apple Calendar could not be read.'] }],
    ['an event without notification minutes', { events: [timed('2026-01-06T09:00:00Z', '2026-01-06T10:00:00Z')] }],
    [
      'an event with null notification minutes',
      {
        events: [
          timed('2026-01-06T09:00:00Z', '2026-01-06T10:00:00Z', { notificationMinutes: null as unknown as number[] }),
        ],
      },
    ],
  ])('refuses a feed with %s', (_, overrides) => {
    const kept = withMinutes(timed('2026-01-06T09:00:00Z', '2026-01-06T10:00:00Z'));
    const events = new Map([[kept.id, kept]]);
    expect(mergeReminderEvents(events, weekFeed([], overrides))).toBe(false);
    expect([...events.values()]).toEqual([kept]);
  });

  it('accepts empty minutes and drops covered days with the end day inclusive', () => {
    const covered = withMinutes(timed('2026-01-06T09:00:00Z', '2026-01-06T10:00:00Z'));
    // Ends on the range's first day: the menu bar's instant rule would keep it, this rule drops it.
    const endsOnFirstDay = withMinutes(timed('2026-01-04T23:00:00Z', '2026-01-05T00:00:00Z'));
    // Its exclusive end date is the range's first day, which still counts as covered.
    const allDayBefore = withMinutes(allDay('2026-01-04', '2026-01-05'));
    const allDayWellBefore = withMinutes(allDay('2026-01-03', '2026-01-04'));
    const onLastDay = withMinutes(allDay('2026-01-11', '2026-01-12'));
    const startsAtRangeEnd = withMinutes(timed('2026-01-12T00:00:00Z', '2026-01-12T01:00:00Z'));
    const before = withMinutes(timed('2026-01-03T09:00:00Z', '2026-01-03T10:00:00Z'));
    const otherAccount = withMinutes(timed('2026-03-01T09:00:00Z', '2026-03-01T10:00:00Z', { accountId: 'gone' }));
    const noEnd = { ...withMinutes(allDay('2026-01-08', '')), end: {} };
    const events = new Map(
      [
        covered,
        endsOnFirstDay,
        allDayBefore,
        allDayWellBefore,
        onLastDay,
        startsAtRangeEnd,
        before,
        otherAccount,
        noEnd,
      ].map((e) => [e.id, e]),
    );
    const fresh = { ...timed('2026-01-07T09:00:00Z', '2026-01-07T10:00:00Z'), notificationMinutes: [] };

    expect(mergeReminderEvents(events, weekFeed([fresh]))).toBe(true);
    expect([...events.keys()].sort()).toEqual([allDayWellBefore.id, startsAtRangeEnd.id, before.id, fresh.id].sort());
  });
});

describe('midnightInZone', () => {
  it.each([
    ['a plain day in UTC', '2026-01-05', 'UTC', '2026-01-05T00:00:00.000Z'],
    ['the day New York springs forward', '2026-03-08', 'America/New_York', '2026-03-08T05:00:00.000Z'],
    ['the day after it', '2026-03-09', 'America/New_York', '2026-03-09T04:00:00.000Z'],
    ['the day New York falls back', '2026-11-01', 'America/New_York', '2026-11-01T04:00:00.000Z'],
    ['the day Berlin springs forward', '2026-03-29', 'Europe/Berlin', '2026-03-28T23:00:00.000Z'],
    ['the day Berlin falls back', '2026-10-25', 'Europe/Berlin', '2026-10-24T22:00:00.000Z'],
    ['a zone east of UTC across the date line', '2026-01-05', 'Pacific/Auckland', '2026-01-04T11:00:00.000Z'],
    ['a half-hour zone', '2026-01-05', 'Asia/Kolkata', '2026-01-04T18:30:00.000Z'],
    // Santiago's clocks jump from 00:00 to 01:00 that day: the day starts at 01:00 local.
    ['a day whose midnight does not exist', '2026-09-06', 'America/Santiago', '2026-09-06T04:00:00.000Z'],
  ])('%s', (_, date, zone, expected) => {
    expect(new Date(midnightInZone(date, zone)).toISOString()).toBe(expected);
  });
});

describe('time labels', () => {
  it.each([
    ['2026-01-05T14:30:00Z', 'America/New_York', 'Mon, Jan 5, 9:30 AM'],
    ['2026-01-05T14:00:00Z', 'America/New_York', 'Mon, Jan 5, 9:00 AM'],
    ['2026-01-05T12:05:00Z', 'UTC', 'Mon, Jan 5, 12:05 PM'],
    ['2026-01-05T23:30:00Z', 'Asia/Tokyo', 'Tue, Jan 6, 8:30 AM'],
    ['2026-01-05T00:00:00Z', 'UTC', 'Mon, Jan 5, 12:00 AM'],
  ])('%s in %s reads %s', (instant, zone, label) => {
    expect(timedLabel(Date.parse(instant), zone)).toBe(label);
  });
});

describe('deriveReminders', () => {
  it('gives one reminder per distinct minute, with the id, title and time of each', () => {
    const event = timed('2026-01-05T14:30:00Z', '2026-01-05T15:30:00Z', {
      id: 'abc',
      title: '  Design review ',
      notificationMinutes: [10, 10, 0],
    });
    expect(derive([event], 'America/New_York')).toEqual([
      { id: 'abc:10', title: '  Design review ', body: 'Mon, Jan 5, 9:30 AM', fireAt: seconds('2026-01-05T14:20:00Z') },
      { id: 'abc:0', title: '  Design review ', body: 'Mon, Jan 5, 9:30 AM', fireAt: seconds('2026-01-05T14:30:00Z') },
    ]);
  });

  it.each([
    [40_320, true],
    [40_321, false],
    [-5, false],
    [7.5, false],
    [Number.NaN, false],
    [0, true],
  ])('minutes %s → reminder: %s', (m, kept) => {
    const event = timed('2026-03-01T09:00:00Z', '2026-03-01T10:00:00Z', { id: 'e', notificationMinutes: [m] });
    expect(derive([event]).map((r) => r.id)).toEqual(kept ? [`e:${m}`] : []);
  });

  it.each([
    ['no location', {}, 'Mon, Jan 5, 2:00 PM'],
    ['an empty location', { location: '' }, 'Mon, Jan 5, 2:00 PM'],
    ['a location', { location: 'Room 2' }, 'Mon, Jan 5, 2:00 PM\nRoom 2'],
  ])('body with %s', (_, extra, body) => {
    const event = timed('2026-01-05T14:00:00Z', '2026-01-05T15:00:00Z', { notificationMinutes: [5], ...extra });
    expect(derive([event])[0]?.body).toBe(body);
  });

  it('starts an all-day event at midnight of its own zone, else of the device’s', () => {
    const inNewYork = allDay('2026-03-08', '2026-03-09', {
      id: 'ny',
      timeZone: 'America/New_York',
      notificationMinutes: [0],
    });
    const noZone = allDay('2026-03-08', '2026-03-09', { id: 'local', notificationMinutes: [60] });
    const badZone = allDay('2026-03-08', '2026-03-09', {
      id: 'bad',
      timeZone: 'Mars/Olympus',
      notificationMinutes: [0],
    });
    expect(derive([inNewYork, noZone, badZone], 'Europe/Berlin')).toEqual([
      { id: 'local:60', title: noZone.title, body: '2026-03-08 · All day', fireAt: seconds('2026-03-07T22:00:00Z') },
      { id: 'bad:0', title: badZone.title, body: '2026-03-08 · All day', fireAt: seconds('2026-03-07T23:00:00Z') },
      { id: 'ny:0', title: inNewYork.title, body: '2026-03-08 · All day', fireAt: seconds('2026-03-08T05:00:00Z') },
    ]);
  });

  it('leaves out what is due by now and sorts the rest by fireAt', () => {
    const soon = timed('2026-01-05T12:30:00Z', '2026-01-05T13:00:00Z', {
      id: 'soon',
      notificationMinutes: [60, 30, 15, 0],
    });
    const later = timed('2026-01-05T12:20:00Z', '2026-01-05T13:00:00Z', { id: 'later', notificationMinutes: [5] });
    const noStart = { ...timed('', ''), start: {}, id: 'nostart', notificationMinutes: [0] };
    const badDate = allDay('someday', 'never', { id: 'baddate', notificationMinutes: [0] });
    const reminders = derive([soon, later, noStart, badDate]);
    expect(reminders.map((r) => [r.id, r.fireAt])).toEqual([
      ['soon:15', seconds('2026-01-05T12:15:00Z')],
      ['later:5', seconds('2026-01-05T12:15:00Z')],
      ['soon:0', seconds('2026-01-05T12:30:00Z')],
    ]);
  });

  it('fits titles and bodies to the scheduler’s byte limits without splitting characters', () => {
    const event = timed('2026-01-05T14:00:00Z', '2026-01-05T15:00:00Z', {
      title: 'é'.repeat(700),
      location: '😀'.repeat(1100),
      notificationMinutes: [0],
    });
    const [reminder] = derive([event]);
    const bytes = (text: string) => new TextEncoder().encode(text).length;
    expect(reminder?.title).toBe('é'.repeat(600));
    expect(bytes(reminder!.body)).toBeLessThanOrEqual(4096);
    expect(reminder!.body.startsWith('Mon, Jan 5, 2:00 PM\n😀')).toBe(true);
    expect(reminder!.body.endsWith('😀')).toBe(true);
  });
});

describe('reminderMessage', () => {
  it.each([
    [{ status: 'denied', scheduled: 0 }, REMINDER_DENIED_MESSAGE],
    [{ status: 'error', scheduled: 0, error: 'Could not read pending reminders' }, 'Could not read pending reminders'],
    [{ status: 'error', scheduled: 0, error: '' }, REMINDER_ERROR_MESSAGE],
    [{ status: 'error', scheduled: 0 }, REMINDER_ERROR_MESSAGE],
    [{ status: 'granted', scheduled: 3 }, ''],
    [{ status: 'notDetermined', scheduled: 0 }, ''],
    [null, ''],
  ])('%j → %j', (answer, message) => {
    expect(reminderMessage(answer)).toBe(message);
  });

  it('asks to allow notifications in the system’s words', () => {
    expect(REMINDER_DENIED_MESSAGE).toBe(
      'Allow Plumdial notifications in System Settings → Notifications to receive reminders.',
    );
  });
});
