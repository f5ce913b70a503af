import { describe, expect, it } from 'vitest';
import { fromWallTime, toWallTime } from '../calendar/time';
import { parseDayRequest } from './parseDayRequest';
import type { Span } from './requests';

const zone = 'Europe/Berlin';
// Half-hour slots from 08:00 to 20:00 in Berlin on 21 days from Wednesday 2026-10-14.
const slots: Span[] = [];
for (let d = 0; d < 21; d += 1) {
  const date = new Date(Date.UTC(2026, 9, 14 + d)).toISOString().slice(0, 10);
  for (let m = 8 * 60; m < 20 * 60; m += 30) {
    const start = fromWallTime(date, m, zone);
    slots.push({ start, end: new Date(Date.parse(start) + 1_800_000).toISOString() });
  }
}
const show = (iso: string) => {
  const wall = toWallTime(iso, zone);
  return `${wall.date}T${String(Math.floor(wall.minutes / 60)).padStart(2, '0')}:${String(wall.minutes % 60).padStart(2, '0')}`;
};

describe('parseDayRequest', () => {
  it.each([
    ['Tomorrow afternoon', '2026-10-14T12:00:00Z', true, '2026-10-15', '2026-10-15T12:00 … 2026-10-15T16:30'],
    ['next week', '2026-10-18T10:00:00Z', true, null, '2026-10-19T08:00 … 2026-10-25T19:30'],
    ['friday 3pm', '2026-10-16T08:00:00Z', true, '2026-10-16', '2026-10-16T15:00 … 2026-10-16T15:00'],
    ['next friday', '2026-10-14T12:00:00Z', true, '2026-10-16', '2026-10-16T08:00 … 2026-10-16T19:30'],
    ['at 15:00', '2026-10-14T12:00:00Z', true, null, '2026-10-14T15:00 … 2026-11-03T15:00'],
    ['february 30', '2026-10-14T12:00:00Z', false, null, 'none'],
    ['october 3rd', '2026-10-14T12:00:00Z', true, '2027-10-03', 'none'],
    ['13pm', '2026-10-14T12:00:00Z', false, null, 'none'],
    ['9', '2026-10-14T12:00:00Z', false, null, 'none'],
    ['soon please', '2026-10-14T12:00:00Z', true, null, '2026-10-14T14:00 … 2026-11-03T19:30'],
    ["I'd like to meet tomorrow", '2026-10-14T12:00:00Z', false, null, 'none'],
    ['this weekend', '2026-10-18T10:00:00Z', true, '2026-10-18', '2026-10-18T12:00 … 2026-10-18T19:30'],
    ['tonight', '2026-10-14T12:00:00Z', true, '2026-10-14', '2026-10-14T17:00 … 2026-10-14T19:30'],
    ['monday after 6:30 pm', '2026-10-14T12:00:00Z', true, '2026-10-19', '2026-10-19T18:30 … 2026-10-19T19:30'],
    [
      "let's meet on the day after tomorrow",
      '2026-10-14T12:00:00Z',
      true,
      '2026-10-16',
      '2026-10-16T08:00 … 2026-10-16T19:30',
    ],
  ])('%s (now %s)', (wish, now, understood, day, range) => {
    const read = parseDayRequest(wish, slots, zone, new Date(now));
    expect(read.understood).toBe(understood);
    expect(read.day).toBe(day);
    expect(
      read.slots.length ? `${show(read.slots[0].start)} … ${show(read.slots[read.slots.length - 1].start)}` : 'none',
    ).toBe(range);
  });
});
