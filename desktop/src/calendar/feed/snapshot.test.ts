import { describe, expect, it } from 'vitest';
import { allDay, makeFeed, timed } from '../../testing';
import {
  MAX_SNAPSHOT_CHARS,
  SNAPSHOT_PREFIX,
  readSnapshot,
  removeAllSnapshots,
  removeSnapshot,
  writeSnapshot,
} from './snapshot';
import type { CalendarFeed } from './types';

const USER = 'user-1';
const KEY = SNAPSHOT_PREFIX + USER;
const NOW = Date.parse('2026-10-14T12:00:00Z');
const at = (now: number) => ({ now: () => now });

function storeRecord(record: unknown) {
  localStorage.setItem(KEY, typeof record === 'string' ? record : JSON.stringify(record));
}

describe('writeSnapshot and readSnapshot', () => {
  it('stores only what the first paint needs, in a fixed member order', () => {
    const feedEvent = timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', {
      htmlLink: 'https://calendar.example/e',
      notificationMinutes: [10],
      reminderMinutes: null,
      recurring: { rule: 'weekly' },
      colorId: '3',
      attendees: ['bo@example.com'],
      guestDetails: [{ email: 'bo@example.com', self: false }],
      etag: '"abc"',
    });
    const feed = makeFeed({
      accounts: [{ id: 'acc-1', email: 'ada@example.com', picture: 'x' } as never],
      calendars: [{ id: 'cal-1', name: 'Work', accountId: 'acc-1', primary: true } as never],
      events: [feedEvent, allDay('2026-10-20', '2026-10-21')],
    });
    writeSnapshot(USER, feed, at(NOW));

    const stored = JSON.parse(localStorage.getItem(KEY)!);
    expect(stored.userId).toBe(USER);
    expect(stored.savedAt).toBe(NOW);
    expect(stored.feed.accounts).toEqual([{ id: 'acc-1', email: 'ada@example.com' }]);
    expect(stored.feed.calendars).toEqual([{ id: 'cal-1', name: 'Work', accountId: 'acc-1' }]);
    expect(Object.keys(stored.feed.events[0])).toEqual([
      'id',
      'title',
      'accountId',
      'calendarId',
      'googleEventId',
      'calendarName',
      'colorId',
      'recurring',
      'reminderMinutes',
      'notificationMinutes',
      'htmlLink',
      'start',
      'end',
    ]);
    expect(stored.feed.events[0].reminderMinutes).toBeNull();

    const read = readSnapshot(USER, '2026-10-14', at(NOW + 1000));
    expect(read?.events.map((e) => e.id)).toEqual(feed.events.map((e) => e.id));
    expect(read?.range).toEqual(feed.range);
  });

  it('never lets a partial feed or a rangeless one replace a complete snapshot', () => {
    writeSnapshot(USER, makeFeed(), at(NOW));
    const complete = localStorage.getItem(KEY);
    writeSnapshot(USER, makeFeed({ errors: ['Work calendar could not be read.'], events: [] }), at(NOW + 5));
    const { range: _range, ...rangeless } = makeFeed({ events: [] });
    writeSnapshot(USER, rangeless as CalendarFeed, at(NOW + 6));
    writeSnapshot('', makeFeed({ events: [] }), at(NOW + 7));
    expect(localStorage.getItem(KEY)).toBe(complete);
    expect(localStorage.length).toBe(1);
  });

  it('drops the old snapshot when the new one is too large or storage is full', () => {
    const huge = makeFeed({
      events: [timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', { description: 'x'.repeat(MAX_SNAPSHOT_CHARS) })],
    });
    writeSnapshot(USER, makeFeed(), at(NOW));
    writeSnapshot(USER, huge, at(NOW));
    expect(localStorage.getItem(KEY)).toBeNull();

    // The page's storage quota (about five million characters) is real here:
    // other data leaves no room for a second large text.
    writeSnapshot(USER, makeFeed(), at(NOW));
    localStorage.setItem('other', 'y'.repeat(3_500_000));
    const large = makeFeed({
      events: [timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', { description: 'z'.repeat(1_900_000) })],
    });
    writeSnapshot(USER, large, at(NOW));
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(localStorage.getItem('other')).not.toBeNull();
  });
});

describe('readSnapshot', () => {
  const DAY = 86_400_000;

  it.each([
    ['7 days and 1 ms old', NOW - 7 * DAY - 1, false],
    ['exactly 7 days old', NOW - 7 * DAY, true],
    ['61 seconds ahead of the clock', NOW + 61_000, false],
    ['59 seconds ahead of the clock', NOW + 59_000, true],
  ])('a snapshot %s is used: %s', (_case, savedAt, used) => {
    writeSnapshot(USER, makeFeed(), at(savedAt));
    const feed = readSnapshot(USER, '2026-10-14', at(NOW));
    expect(feed !== null).toBe(used);
    expect(localStorage.getItem(KEY) !== null).toBe(used);
  });

  const sound = () => ({ userId: USER, savedAt: NOW, feed: makeFeed() });
  const withEvent = (patch: Record<string, unknown>) => {
    const record = sound();
    Object.assign(record.feed.events[0]!, patch);
    return record;
  };
  const withFeed = (patch: Record<string, unknown>) => ({ ...sound(), feed: { ...makeFeed(), ...patch } });

  it.each([
    ['text that is not JSON', '{"userId":'],
    ['a record that is not an object', '[]'],
    ['another user’s snapshot', { ...sound(), userId: 'user-2' }],
    ['savedAt as text', { ...sound(), savedAt: String(NOW) }],
    ['savedAt missing', { ...sound(), savedAt: undefined }],
    ['no feed', { ...sound(), feed: null }],
    ['an account without e-mail', withFeed({ accounts: [{ id: 'a' }] })],
    [
      'a calendar with a numeric access role',
      withFeed({ calendars: [{ id: 'c', name: 'n', accountId: 'a', accessRole: 1 }] }),
    ],
    ['an error that is not text', withFeed({ errors: [null] })],
    ['a range in another date form', withFeed({ range: { from: '2026-9-28', to: '2026-11-09' } })],
    ['events not a list', withFeed({ events: {} })],
    ['a null colour', withEvent({ color: null })],
    ['a null location', withEvent({ location: null })],
    ['a numeric title', withEvent({ title: 7 })],
    ['a start instant that does not parse', withEvent({ start: { dateTime: 'tomorrow morning' } })],
    ['an end with neither date nor instant', withEvent({ end: {} })],
    ['notification minutes with text', withEvent({ notificationMinutes: [10, '5'] })],
    ['notification minutes not a list', withEvent({ notificationMinutes: 10 })],
  ])('removes %s', (_case, record) => {
    storeRecord(record);
    expect(readSnapshot(USER, '2026-10-14', at(NOW))).toBeNull();
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('removes a text longer than the limit without parsing it', () => {
    storeRecord({ ...sound(), padding: ' '.repeat(MAX_SNAPSHOT_CHARS) });
    expect(readSnapshot(USER, '2026-10-14', at(NOW))).toBeNull();
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('accepts absent optional members and date or instant times', () => {
    storeRecord(
      withEvent({
        start: { date: '2026-10-14' },
        end: { dateTime: '2026-10-15T00:00:00+02:00' },
        notificationMinutes: [],
      }),
    );
    expect(readSnapshot(USER, '2026-10-14', at(NOW))?.events).toHaveLength(1);
  });

  it('keeps a sound snapshot for another month stored but does not give it', () => {
    writeSnapshot(USER, makeFeed(), at(NOW));
    expect(readSnapshot(USER, '2026-11-02', at(NOW))).toBeNull();
    expect(localStorage.getItem(KEY)).not.toBeNull();
    expect(readSnapshot(USER, '2026-10-01', at(NOW))).not.toBeNull();
  });

  it('gives nothing without a cache key or a stored text', () => {
    writeSnapshot(USER, makeFeed(), at(NOW));
    expect(readSnapshot('', '2026-10-14', at(NOW))).toBeNull();
    expect(readSnapshot('user-2', '2026-10-14', at(NOW))).toBeNull();
    expect(localStorage.getItem(KEY)).not.toBeNull();
  });

  it('treats refused storage as no snapshot and removes the key when it can', () => {
    // A browser that refuses reads (privacy settings) but still lets the key go.
    const refusing = Object.create(localStorage, {
      getItem: {
        value: () => {
          throw new DOMException('The operation is insecure.', 'SecurityError');
        },
      },
      removeItem: { value: (key: string) => localStorage.removeItem(key) },
    }) as Storage;
    writeSnapshot(USER, makeFeed(), at(NOW));
    expect(readSnapshot(USER, '2026-10-14', { ...at(NOW), storage: refusing })).toBeNull();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(readSnapshot(USER, '2026-10-14', { ...at(NOW), storage: null })).toBeNull();
  });
});

describe('removing snapshots', () => {
  it('removes one user’s snapshot, or every user’s and nothing else', () => {
    for (const user of ['u1', 'u2', 'u3']) writeSnapshot(user, makeFeed(), at(NOW));
    localStorage.setItem('venna:appearance:v1', 'dark');
    localStorage.setItem('venna:calendar:v2:u1', 'newer build');
    localStorage.setItem('plumdial:calendar-zone:u1', 'UTC');

    removeSnapshot('u2');
    expect(localStorage.getItem(`${SNAPSHOT_PREFIX}u2`)).toBeNull();
    expect(localStorage.getItem(`${SNAPSHOT_PREFIX}u1`)).not.toBeNull();

    removeAllSnapshots();
    const left = Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)).sort();
    expect(left).toEqual(['plumdial:calendar-zone:u1', 'venna:appearance:v1', 'venna:calendar:v2:u1']);
  });

  it('removes every snapshot from a storage that renumbers its keys after each removal', () => {
    // Chromium's localStorage hands out a new key order once an item is gone.
    const items = new Map<string, string>();
    let order: string[] = [];
    const storage = {
      get length() {
        return order.length;
      },
      key: (index: number) => order[index] ?? null,
      getItem: (key: string) => items.get(key) ?? null,
      setItem: (key: string, value: string) => {
        if (!items.has(key)) order.push(key);
        items.set(key, value);
      },
      removeItem: (key: string) => {
        items.delete(key);
        order = order.filter((k) => k !== key).reverse();
      },
      clear: () => {
        items.clear();
        order = [];
      },
    } satisfies Storage;
    for (const key of ['a', 'b', 'c', 'd']) storage.setItem(`${SNAPSHOT_PREFIX}${key}`, '{}');
    storage.setItem('venna:tasks:ada@example.com', '[]');

    removeAllSnapshots({ storage });
    expect([...items.keys()]).toEqual(['venna:tasks:ada@example.com']);
  });
});
