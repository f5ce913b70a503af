// The reminder scheduler's feed: what crosses to the native side, in which
// order, and what the user is told.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { makeFeed, timed } from '../testing';
import type { CalendarFeed, FeedEvent } from '../calendar/feed';
import { REMINDER_DENIED_MESSAGE } from './reminderList';
import { clearReminders, syncReminders } from './reminderSync';
import { deferred, installRecordingBridge } from '../testing';
import type { Reminder } from '../native';

const GRANTED = { status: 'granted', scheduled: 1 };
const seconds = (iso: string) => Date.parse(iso) / 1000;

const meeting = (id: string, day: string, minutes: number[], extra: Partial<FeedEvent> = {}) =>
  timed(`${day}T09:00:00Z`, `${day}T10:00:00Z`, { id, notificationMinutes: minutes, ...extra });

function week(events: FeedEvent[], overrides: Partial<CalendarFeed> = {}): CalendarFeed {
  return makeFeed({ events, range: { from: '2099-01-05', to: '2099-01-12' }, ...overrides });
}
const nextWeek = (events: FeedEvent[], overrides: Partial<CalendarFeed> = {}) =>
  week(events, { range: { from: '2099-01-12', to: '2099-01-19' }, ...overrides });

function sentIds(bridge: ReturnType<typeof installRecordingBridge>): string[][] {
  return bridge.argsOf('sync_reminders').map((args) => (args?.reminders as Reminder[]).map((r) => r.id));
}

beforeEach(async () => {
  await clearReminders(); // outside the shell: forgets the events of the previous test only
});

describe('syncReminders', () => {
  it('sends every future reminder of the known events, soonest first, with nothing to say when granted', async () => {
    const bridge = installRecordingBridge(() => GRANTED);
    await expect(
      syncReminders(week([meeting('a', '2099-01-06', [0, 30]), meeting('b', '2099-01-05', [10])])),
    ).resolves.toBe('');
    await syncReminders(nextWeek([meeting('c', '2099-01-13', [5])]));
    expect(sentIds(bridge)).toEqual([
      ['b:10', 'a:30', 'a:0'],
      ['b:10', 'a:30', 'a:0', 'c:5'],
    ]);
    const [first] = bridge.argsOf('sync_reminders')[0]?.reminders as Reminder[];
    expect(first).toMatchObject({ id: 'b:10', fireAt: seconds('2099-01-05T08:50:00Z') });
    expect(Object.keys(first!)).toEqual(['id', 'title', 'body', 'fireAt']);
  });

  it('ignores a feed the merge refuses: no call, no message, no change', async () => {
    const bridge = installRecordingBridge(() => GRANTED);
    await syncReminders(week([meeting('a', '2099-01-06', [0])]));
    const lacking = timed('2099-01-07T09:00:00Z', '2099-01-07T10:00:00Z', { id: 'no-minutes' });
    await expect(syncReminders(week([lacking]))).resolves.toBe('');
    await expect(syncReminders(week([], { errors: ['Work calendar could not be read.'] }))).resolves.toBe('');
    await syncReminders(nextWeek([]));
    expect(sentIds(bridge)).toEqual([['a:0'], ['a:0']]);
  });

  it('forgets events that a fresh feed no longer has or whose account is gone', async () => {
    const bridge = installRecordingBridge(() => GRANTED);
    await syncReminders(week([meeting('a', '2099-01-06', [0]), meeting('b', '2099-01-07', [0])]));
    await syncReminders(nextWeek([meeting('c', '2099-01-13', [0])]));
    await syncReminders(week([meeting('b', '2099-01-07', [0])]));
    await syncReminders(
      nextWeek([meeting('d', '2099-01-14', [0], { accountId: 'acc-2' })], {
        accounts: [{ id: 'acc-2', email: 'b@example.com' }],
      }),
    );
    expect(sentIds(bridge)).toEqual([['a:0', 'b:0'], ['a:0', 'b:0', 'c:0'], ['b:0', 'c:0'], ['d:0']]);
  });

  it.each([
    [{ status: 'denied', scheduled: 0 }, REMINDER_DENIED_MESSAGE],
    [
      { status: 'error', scheduled: 0, error: 'Could not finish scheduling reminders' },
      'Could not finish scheduling reminders',
    ],
    [{ status: 'notDetermined', scheduled: 0 }, ''],
  ])('turns the answer %j into the message %j, on every fresh feed', async (answer, message) => {
    installRecordingBridge(() => answer);
    await expect(syncReminders(week([meeting('a', '2099-01-06', [0])]))).resolves.toBe(message);
    await expect(syncReminders(week([meeting('a', '2099-01-06', [0])]))).resolves.toBe(message);
  });

  it('rejects when the call fails, and the next sync still goes', async () => {
    let fail = true;
    const bridge = installRecordingBridge(() => {
      if (fail) throw 'Invalid calendar reminders';
      return GRANTED;
    });
    await expect(syncReminders(week([meeting('a', '2099-01-06', [0])]))).rejects.toBe('Invalid calendar reminders');
    fail = false;
    await expect(syncReminders(week([meeting('a', '2099-01-06', [5])]))).resolves.toBe('');
    expect(sentIds(bridge)).toEqual([['a:0'], ['a:5']]);
  });

  it('neither calls nor merges outside the shell', async () => {
    await expect(syncReminders(week([meeting('a', '2099-01-06', [0])]))).resolves.toBe('');
    const bridge = installRecordingBridge(() => GRANTED);
    await syncReminders(nextWeek([]));
    expect(sentIds(bridge)).toEqual([[]]);
  });
});

describe('clearReminders', () => {
  it('drops a sync queued before it and removes every scheduled reminder', async () => {
    const held = deferred();
    const bridge = installRecordingBridge((_, args) =>
      (args?.reminders as Reminder[]).length > 0 && bridge.calls.length === 1 ? held.promise : GRANTED,
    );
    const first = syncReminders(week([meeting('a', '2099-01-06', [0])]));
    await vi.waitFor(() => expect(bridge.calls).toHaveLength(1));
    const queued = syncReminders(week([meeting('b', '2099-01-06', [0])]));
    const cleared = clearReminders();
    held.resolve(GRANTED);
    await expect(queued).resolves.toBe('');
    await Promise.all([first, cleared]);
    expect(sentIds(bridge)).toEqual([['a:0'], []]);

    // The events went with it: a feed for another week brings back none of them.
    await syncReminders(nextWeek([]));
    expect(sentIds(bridge).at(-1)).toEqual([]);
  });

  it('swallows a refusal', async () => {
    installRecordingBridge(() => {
      throw 'Notifications could not be scheduled';
    });
    await expect(clearReminders()).resolves.toBeUndefined();
  });
});
