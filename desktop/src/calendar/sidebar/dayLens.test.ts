import { describe, expect, it } from 'vitest';
import { toGridEvents, type CalendarFeed } from '../feed';
import { allDay, makeFeed, timed } from '../../testing';
import { dayLensEntries, entryLabel, overlapPairCount, overlapsById } from './dayLens';

const ZONE = 'Europe/Berlin';

/** The lens of a day, built from a feed the way the calendar view holds it. */
function lensOf(date: string, feed: CalendarFeed) {
  const { grid, allDay: list } = toGridEvents(feed, ZONE);
  return dayLensEntries(date, grid, list, feed, ZONE);
}

const at = (date: string, clock: string) => `${date}T${clock}:00+02:00`;

describe('dayLensEntries fitting', () => {
  const lateShow = timed(at('2026-10-14', '22:00'), at('2026-10-15', '02:00'), { title: 'Late show' });

  it.each([
    ['2026-10-14', 1320, 1440],
    ['2026-10-15', 0, 120],
  ])('lists a 22:00–02:00 event on %s from %i to %i with its timing', (date, start, end) => {
    const [entry] = lensOf(date, makeFeed({ events: [lateShow] }));
    expect(entry).toMatchObject({
      id: lateShow.id,
      date,
      start,
      end,
      allDay: false,
      color: 'blue',
      timing: '10 PM → 2 AM',
    });
  });

  it('gives date-only entries the 9–10 AM defaults and marks them all-day', () => {
    const [entry] = lensOf('2026-10-15', makeFeed({ events: [allDay('2026-10-14', '2026-10-17')] }));
    expect(entry).toMatchObject({ start: 540, end: 600, allDay: true });
    expect(entry?.timing).toBeUndefined();
  });

  it.each([
    [
      'a single-day all-day event',
      allDay('2026-10-14', '2026-10-15', { htmlLink: 'https://cal.example/e' }),
      { kind: 'editor' },
    ],
    [
      'a multi-day event with a link',
      allDay('2026-10-13', '2026-10-16', { htmlLink: 'https://cal.example/m' }),
      { kind: 'external', url: 'https://cal.example/m' },
    ],
    ['a multi-day event without a link', allDay('2026-10-13', '2026-10-16'), undefined],
    ['a single-day timed event', timed(at('2026-10-14', '09:00'), at('2026-10-14', '10:00')), { kind: 'editor' }],
  ])('opens %s as %j', (_, feedEvent, open) => {
    expect(lensOf('2026-10-14', makeFeed({ events: [feedEvent] }))[0]?.open).toEqual(open);
  });

  it('names the calendar and account, with fallbacks for unknown ones', () => {
    const feed = makeFeed({
      events: [
        timed(at('2026-10-14', '09:00'), at('2026-10-14', '10:00'), { title: 'Known' }),
        timed(at('2026-10-14', '11:00'), at('2026-10-14', '12:00'), {
          title: 'Lost',
          calendarId: 'gone',
          accountId: 'nobody',
        }),
      ],
    });
    expect(lensOf('2026-10-14', feed).map((e) => [e.title, e.source, e.account])).toEqual([
      ['Known', 'Work', 'ada@example.com'],
      ['Lost', 'Calendar', undefined],
    ]);
  });
});

describe('dayLensEntries order and overlaps', () => {
  const day = '2026-10-14';
  const feed = makeFeed({
    events: [
      timed(at(day, '10:00'), at(day, '11:00'), { id: 'c', title: 'C' }),
      timed(at(day, '09:00'), at(day, '10:30'), { id: 'b', title: 'B' }),
      timed(at(day, '09:00'), at(day, '12:00'), { id: 'a', title: 'A' }),
      allDay(day, '2026-10-15', { id: 'z', title: 'Holiday' }),
      timed(at(day, '12:00'), at(day, '13:00'), { id: 'd', title: 'Touching' }),
      timed(at(day, '15:00'), at(day, '16:00'), { id: 'f', title: 'F' }),
      timed(at(day, '15:00'), at(day, '16:00'), { id: 'e', title: 'E' }),
    ],
  });
  const entries = lensOf(day, feed);

  it('puts all-day entries first, then by start, longer first, then by id', () => {
    expect(entries.map((e) => e.id)).toEqual(['z', 'a', 'b', 'c', 'd', 'e', 'f']);
  });

  it('counts each overlapping pair once, never the all-day entry nor touching events', () => {
    // a–b, a–c, b–c, e–f.
    expect(overlapPairCount(entries)).toBe(4);
    const byId = overlapsById(entries);
    expect(byId.get('a')?.map((e) => e.id)).toEqual(['b', 'c']);
    expect(byId.get('z')).toEqual([]);
    expect(byId.get('d')).toEqual([]);
  });

  it('gives three mutually overlapping entries three pairs', () => {
    expect(overlapPairCount(entries.filter((e) => ['z', 'a', 'b', 'c'].includes(e.id)))).toBe(3);
  });
});

describe('entryLabel', () => {
  it.each([
    [
      { allDay: false, start: 540, end: 570, source: 'Work', account: 'ada@example.com' },
      'Open Standup, 9 AM to 9:30 AM, Work, ada@example.com',
    ],
    [{ allDay: true, start: 540, end: 600, source: 'Work', account: undefined }, 'Open Standup, all day, Work'],
    [
      { allDay: false, start: 1320, end: 1440, source: 'ada@example.com', account: 'ada@example.com' },
      'Open Standup, 10 PM to 12 AM, ada@example.com',
    ],
  ])('reads %j as %s', (fields, label) => {
    const [entry] = lensOf('2026-10-14', makeFeed());
    expect(entryLabel({ ...entry!, title: 'Standup', ...fields })).toBe(label);
  });
});
