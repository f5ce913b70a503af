import { describe, expect, it } from 'vitest';
import { allDay, makeFeed, timed } from '../../testing';
import { bucketByDay, feedCoversMonth, toGridEvents } from './grid';
import type { FeedEvent } from './types';

describe('toGridEvents', () => {
  it.each([
    [
      '09:00–10:00 UTC',
      '2026-10-14T09:00:00Z',
      '2026-10-14T10:00:00Z',
      'UTC',
      { date: '2026-10-14', start: 540, end: 600 },
    ],
    // Lisbon is an hour ahead of UTC in October; the offset of the text does not matter.
    [
      'read in the calendar zone',
      '2026-10-14T08:30:00.000Z',
      '2026-10-14T11:00:00+02:00',
      'Europe/Lisbon',
      { date: '2026-10-14', start: 570, end: 600 },
    ],
    [
      'date moves with the zone',
      '2026-10-14T23:30:00Z',
      '2026-10-14T23:45:00Z',
      'Asia/Tokyo',
      { date: '2026-10-15', start: 510, end: 525 },
    ],
    ['23:00 to midnight of the next day', '2026-10-14T23:00:00Z', '2026-10-15T00:00:00Z', 'UTC', null],
    ['zero length', '2026-10-14T09:00:00Z', '2026-10-14T09:00:00Z', 'UTC', null],
    ['ends before it starts', '2026-10-14T10:00:00Z', '2026-10-14T09:00:00Z', 'UTC', null],
    ['crosses midnight only in the zone', '2026-10-14T21:00:00Z', '2026-10-14T22:30:00Z', 'Europe/Berlin', null],
    ['unreadable instant', 'soon', '2026-10-14T09:00:00Z', 'UTC', null],
  ])('%s', (_case, from, to, zone, expected) => {
    const feed = makeFeed({ events: [timed(from, to)] });
    const { grid, allDay: rest } = toGridEvents(feed, zone);
    if (expected === null) {
      expect(grid).toEqual([]);
      expect(rest).toEqual(feed.events);
    } else {
      expect(rest).toEqual([]);
      expect(grid).toMatchObject([{ ...expected, timeZone: zone }]);
    }
  });

  it('puts events without an instant at either end in the all-day list, keeping feed order', () => {
    const events = [
      allDay('2026-10-14', '2026-10-15'),
      timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z'),
      { ...timed('2026-10-14T11:00:00Z', ''), end: { date: '2026-10-15' } },
      timed('2026-10-14T07:00:00Z', '2026-10-14T08:00:00Z'),
    ];
    const { grid, allDay: rest } = toGridEvents(makeFeed({ events }), 'UTC');
    expect(rest.map((e) => e.id)).toEqual([events[0]!.id, events[2]!.id]);
    expect(grid.map((e) => e.id)).toEqual([events[1]!.id, events[3]!.id]);
  });

  it('colours by Google colour id, else by position in the whole feed', () => {
    const at = (hour: number, extra: Partial<FeedEvent> = {}) =>
      timed(`2026-10-14T${hour}:00:00Z`, `2026-10-14T${hour}:30:00Z`, extra);
    const events = [
      at(10, { colorId: '4' }), // 0 → green
      at(11), // 1 → blue
      allDay('2026-10-14', '2026-10-15'), // 2 (counted, not on the grid)
      at(12, { colorId: '11' }), // own colour
      at(13, { color: '#123456' }), // 4 → coral; the CSS colour is replaced
      at(14), // 5 → green again
      at(15, { colorId: '1' }),
      at(16, { colorId: '2' }),
      at(17, { colorId: '3' }),
      at(18, { colorId: '5' }),
    ];
    const { grid } = toGridEvents(makeFeed({ events }), 'UTC');
    expect(grid.map((e) => e.color)).toEqual([
      'green',
      'blue',
      'coral',
      'coral',
      'green',
      'blue',
      'green',
      'violet',
      'amber',
    ]);
  });

  it('keeps the service’s further members and names the event’s source', () => {
    const feedEvent = timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', {
      etag: '"abc"',
      timeZone: 'America/New_York',
      location: 'Room 2',
    });
    const [gridEvent] = toGridEvents(makeFeed({ events: [feedEvent] }), 'Europe/Lisbon').grid;
    expect(gridEvent).toMatchObject({
      id: feedEvent.id,
      etag: '"abc"',
      location: 'Room 2',
      timeZone: 'Europe/Lisbon',
      eventTimeZone: 'America/New_York',
      loadedStart: '2026-10-14T09:00:00Z',
      loadedEnd: '2026-10-14T10:00:00Z',
      source: { accountId: 'acc-1', calendarId: 'cal-1', eventId: feedEvent.googleEventId },
    });
    expect(gridEvent?.allDay).toBeUndefined();
  });

  it('names no own zone for an event that has none', () => {
    const [gridEvent] = toGridEvents(
      makeFeed({ events: [timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z')] }),
      'UTC',
    ).grid;
    expect(gridEvent).not.toHaveProperty('eventTimeZone');
  });
});

describe('feedCoversMonth', () => {
  it.each([
    // The October 2026 grid runs 2026-09-28 to 2026-11-09; November's 2026-10-26 to 2026-12-07.
    ['2026-10-14', { from: '2026-09-28', to: '2026-11-09' }, true],
    ['2026-10-21', { from: '2026-09-28', to: '2026-11-09' }, true],
    ['2026-11-02', { from: '2026-09-28', to: '2026-11-09' }, false],
    ['2026-11-02', { from: '2026-10-26', to: '2026-12-07' }, true],
    ['2026-11-02', { from: '2026-10-26', to: '2026-12-06' }, false],
    ['2026-11-02', { from: '2026-10-27', to: '2026-12-31' }, false],
    // A month that begins on a Monday starts its grid on its first day.
    ['2027-02-20', { from: '2027-02-01', to: '2027-03-15' }, true],
  ])('%s in %o gives %s', (date, range, covered) => {
    expect(feedCoversMonth(makeFeed({ range }), date)).toBe(covered);
  });

  it('is false without a feed or without a range', () => {
    expect(feedCoversMonth(null, '2026-10-14')).toBe(false);
    const { range: _range, ...rangeless } = makeFeed();
    expect(feedCoversMonth(rangeless as never, '2026-10-14')).toBe(false);
  });
});

describe('bucketByDay', () => {
  const days = (buckets: Map<string, FeedEvent[]>, id: string) =>
    [...buckets].filter(([, list]) => list.some((e) => e.id === id)).map(([day]) => day);

  it.each([
    ['all-day with exclusive end', allDay('2026-10-14', '2026-10-15'), ['2026-10-14']],
    ['three all-day days', allDay('2026-10-14', '2026-10-17'), ['2026-10-14', '2026-10-15', '2026-10-16']],
    ['22:00 to midnight', timed('2026-10-14T22:00:00Z', '2026-10-15T00:00:00Z'), ['2026-10-14']],
    ['22:00 to 00:30', timed('2026-10-14T22:00:00Z', '2026-10-15T00:30:00Z'), ['2026-10-14', '2026-10-15']],
    ['clipped at from', allDay('2026-10-01', '2026-10-13'), ['2026-10-10', '2026-10-11', '2026-10-12']],
    [
      'clipped at to',
      timed('2026-10-16T12:00:00Z', '2026-10-30T12:00:00Z'),
      ['2026-10-16', '2026-10-17', '2026-10-18', '2026-10-19'],
    ],
    ['outside the window', allDay('2026-09-01', '2026-09-02'), []],
    ['without an end', { ...allDay('2026-10-14', '2026-10-15'), end: {} }, []],
  ])('%s', (_case, feedEvent, expected) => {
    const buckets = bucketByDay([feedEvent], '2026-10-10', '2026-10-20', 'UTC');
    expect([...buckets.keys()]).toHaveLength(10);
    expect(days(buckets, feedEvent.id)).toEqual(expected);
  });

  it('reads instants in the zone: midnight in New York is not midnight in UTC', () => {
    const feedEvent = timed('2026-10-15T02:00:00Z', '2026-10-15T04:00:00Z'); // 22:00–00:00 in New York
    expect(days(bucketByDay([feedEvent], '2026-10-10', '2026-10-20', 'America/New_York'), feedEvent.id)).toEqual([
      '2026-10-14',
    ]);
    expect(days(bucketByDay([feedEvent], '2026-10-10', '2026-10-20', 'UTC'), feedEvent.id)).toEqual(['2026-10-15']);
  });

  it('lists all-day events first, then by start, ties in feed order', () => {
    const late = timed('2026-10-14T15:00:00Z', '2026-10-14T16:00:00Z');
    const early = timed('2026-10-14T08:00:00+02:00', '2026-10-14T09:00:00Z'); // 06:00 UTC
    const tieA = timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z');
    const tieB = timed('2026-10-14T11:00:00+02:00', '2026-10-14T10:30:00Z'); // also 09:00 UTC
    const wholeDay = allDay('2026-10-14', '2026-10-15');
    const input = [late, tieA, wholeDay, tieB, early];
    const buckets = bucketByDay(input, '2026-10-14', '2026-10-15', 'UTC');
    expect(buckets.get('2026-10-14')!.map((e) => e.id)).toEqual([wholeDay, early, tieA, tieB, late].map((e) => e.id));
    expect(input[0]).toBe(late);
  });
});
