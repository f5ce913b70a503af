import { describe, expect, it } from 'vitest';
import { allDay, makeFeed, timed } from '../testing';
import type { CalendarFeed, FeedEvent } from '../calendar/feed';
import { DEFAULT_MENU_BAR_COLOR, menuBarList, mergeMenuBarEvents } from './menuBarList';

const NOW = Date.parse('2026-10-14T12:00:00Z');
const seconds = (iso: string) => Date.parse(iso) / 1000;

function mapOf(...events: FeedEvent[]): Map<string, FeedEvent> {
  return new Map(events.map((event) => [event.id, event]));
}

describe('mergeMenuBarEvents', () => {
  const weekFeed = (events: FeedEvent[], overrides: Partial<CalendarFeed> = {}) =>
    makeFeed({ events, range: { from: '2026-10-12', to: '2026-10-19' }, ...overrides });

  it.each([
    ['no range', { range: undefined as unknown as CalendarFeed['range'] }],
    ['an error entry', { errors: ['Work calendar could not be read.'] }],
    ['a range that does not parse', { range: { from: 'soon', to: '2026-10-19' } }],
    ['an empty range', { range: { from: '2026-10-19', to: '2026-10-19' } }],
    ['a reversed range', { range: { from: '2026-10-19', to: '2026-10-12' } }],
  ])('refuses a feed with %s and leaves the map alone', (_, overrides) => {
    const kept = timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z');
    const events = mapOf(kept);
    expect(mergeMenuBarEvents(events, weekFeed([], overrides))).toBe(false);
    expect([...events.values()]).toEqual([kept]);
  });

  it('takes the feed as the truth for its range and its accounts only', () => {
    const inRange = timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z');
    const endsAtRangeStart = timed('2026-10-11T23:00:00Z', '2026-10-12T00:00:00Z');
    const startsAtRangeEnd = timed('2026-10-19T00:00:00Z', '2026-10-19T01:00:00Z');
    const straddling = timed('2026-10-11T22:00:00Z', '2026-10-12T01:00:00Z');
    const allDayInRange = allDay('2026-10-18', '2026-10-19');
    const nextWeek = timed('2026-10-21T09:00:00Z', '2026-10-21T10:00:00Z');
    const removedAccount = timed('2026-11-30T09:00:00Z', '2026-11-30T10:00:00Z', { accountId: 'acc-gone' });
    const unparseable = timed('garbage', 'garbage');
    const events = mapOf(
      inRange,
      endsAtRangeStart,
      startsAtRangeEnd,
      straddling,
      allDayInRange,
      nextWeek,
      removedAccount,
      unparseable,
    );
    const fresh = timed('2026-10-15T09:00:00Z', '2026-10-15T10:00:00Z', { id: nextWeek.id, title: 'Moved' });

    expect(mergeMenuBarEvents(events, weekFeed([fresh]))).toBe(true);

    expect([...events.keys()].sort()).toEqual(
      [endsAtRangeStart.id, startsAtRangeEnd.id, nextWeek.id, unparseable.id].sort(),
    );
    expect(events.get(nextWeek.id)?.title).toBe('Moved');
  });
});

describe('menuBarList', () => {
  const listed = (...events: FeedEvent[]) => menuBarList(events, NOW).map((record) => record.title);

  it.each([
    ['a timed event later today', timed('2026-10-14T13:00:00Z', '2026-10-14T14:00:00Z'), true],
    ['an event under way', timed('2026-10-14T11:00:00Z', '2026-10-14T12:00:01Z'), true],
    ['an event ending exactly now', timed('2026-10-14T11:00:00Z', '2026-10-14T12:00:00Z'), false],
    ['an all-day event', allDay('2026-10-14', '2026-10-15'), false],
    ['a start time with an all-day end', { ...timed('2026-10-14T13:00:00Z', ''), end: { date: '2026-10-15' } }, false],
    ['an event exactly 8 days ahead', timed('2026-10-22T12:00:00Z', '2026-10-22T13:00:00Z'), true],
    ['an event a millisecond past 8 days', timed('2026-10-22T12:00:00.001Z', '2026-10-22T13:00:00Z'), false],
    ['an event that ends before it starts', timed('2026-10-14T14:00:00Z', '2026-10-14T13:00:00Z'), false],
    ['an event whose times do not parse', timed('later', 'much later'), false],
    ['an event inside one second', timed('2026-10-14T13:00:00.100Z', '2026-10-14T13:00:00.900Z'), false],
    [
      'an invitation the user declined',
      timed('2026-10-14T13:00:00Z', '2026-10-14T14:00:00Z', {
        guestDetails: [
          { email: 'a@example.com', self: false },
          { email: 'me@example.com', self: true, responseStatus: 'declined' },
        ],
      }),
      false,
    ],
    [
      'an invitation someone else declined',
      timed('2026-10-14T13:00:00Z', '2026-10-14T14:00:00Z', {
        guestDetails: [
          { email: 'a@example.com', responseStatus: 'declined' },
          { self: true, responseStatus: 'accepted' },
        ],
      }),
      true,
    ],
  ])('%s → listed: %s', (_, event, shown) => {
    expect(listed(event as FeedEvent)).toEqual(shown ? [(event as FeedEvent).title] : []);
  });

  it('sends whole seconds rounded down', () => {
    const [record] = menuBarList(
      [timed('2026-10-14T13:00:00.999+02:00', '2026-10-14T14:30:00.5+02:00', { id: 'x' })],
      NOW,
    );
    expect(record).toEqual({
      id: 'x',
      title: expect.any(String),
      start: seconds('2026-10-14T11:00:00Z'),
      end: seconds('2026-10-14T12:30:00Z'),
      color: DEFAULT_MENU_BAR_COLOR,
    });
  });

  it.each([
    ['colour id 5 over the event’s own colour', { colorId: '5', color: '#123456' }, '#f6c026'],
    ['colour id 11', { colorId: '11' }, '#d50000'],
    ['an unknown colour id falls to the own colour', { colorId: '99', color: '#123456' }, '#123456'],
    ['the own colour', { color: '#abcdef' }, '#abcdef'],
    ['an empty own colour', { color: '' }, DEFAULT_MENU_BAR_COLOR],
    ['nothing', {}, DEFAULT_MENU_BAR_COLOR],
    ['an own colour too long for the native item', { color: `#${'a'.repeat(32)}` }, DEFAULT_MENU_BAR_COLOR],
  ])('colour: %s', (_, extra, color) => {
    expect(menuBarList([timed('2026-10-14T13:00:00Z', '2026-10-14T14:00:00Z', extra)], NOW)[0]?.color).toBe(color);
  });

  it('keeps the first 1000 code units of a title without splitting a character', () => {
    const plain = 'a'.repeat(1200);
    const emojiAtCut = `${'a'.repeat(999)}😀tail`;
    const [first, second] = menuBarList(
      [
        timed('2026-10-14T13:00:00Z', '2026-10-14T14:00:00Z', { id: 'a', title: plain }),
        timed('2026-10-14T13:00:00Z', '2026-10-14T14:00:00Z', { id: 'b', title: emojiAtCut }),
      ],
      NOW,
    );
    expect(first?.title).toBe('a'.repeat(1000));
    expect(second?.title).toBe('a'.repeat(999));
  });

  it('sorts by start, then by id, and keeps at most 10000', () => {
    const events = [
      timed('2026-10-14T15:00:00Z', '2026-10-14T16:00:00Z', { id: 'late' }),
      timed('2026-10-14T13:00:00Z', '2026-10-14T14:00:00Z', { id: 'b' }),
      timed('2026-10-14T13:00:00Z', '2026-10-14T13:30:00Z', { id: 'a' }),
    ];
    expect(menuBarList(events, NOW).map((record) => record.id)).toEqual(['a', 'b', 'late']);

    const many = Array.from({ length: 10_005 }, (_, i) =>
      timed(new Date(NOW + (i + 1) * 1000).toISOString(), new Date(NOW + 86_400_000).toISOString(), { id: `m${i}` }),
    );
    const list = menuBarList(many.reverse(), NOW);
    expect(list).toHaveLength(10_000);
    expect(list.at(-1)?.id).toBe('m9999');
  });
});
