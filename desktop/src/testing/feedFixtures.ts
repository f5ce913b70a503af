// Small feeds for tests, built so that each case states only what it is about.
import type { CalendarFeed, FeedEvent } from '../calendar/feed';

let serial = 0;

export function event(start: FeedEvent['start'], end: FeedEvent['end'], extra: Partial<FeedEvent> = {}): FeedEvent {
  serial += 1;
  return {
    id: `e${serial}`,
    title: `Event ${serial}`,
    accountId: 'acc-1',
    calendarId: 'cal-1',
    googleEventId: `g${serial}`,
    calendarName: 'Work',
    start,
    end,
    ...extra,
  };
}

/** A timed event between two instants. */
export const timed = (from: string, to: string, extra: Partial<FeedEvent> = {}) =>
  event({ dateTime: from }, { dateTime: to }, extra);

/** An all-day event; `to` is the day after the last day. */
export const allDay = (from: string, to: string, extra: Partial<FeedEvent> = {}) =>
  event({ date: from }, { date: to }, extra);

/** A complete feed for October 2026's month grid (2026-09-28 to 2026-11-09). */
export function makeFeed(overrides: Partial<CalendarFeed> = {}): CalendarFeed {
  return {
    accounts: [{ id: 'acc-1', email: 'ada@example.com' }],
    calendars: [{ id: 'cal-1', name: 'Work', accountId: 'acc-1', accessRole: 'owner' }],
    events: [timed('2026-10-14T09:00:00.000Z', '2026-10-14T10:00:00.000Z')],
    errors: [],
    range: { from: '2026-09-28', to: '2026-11-09' },
    ...overrides,
  };
}
