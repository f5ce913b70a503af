import { describe, expect, it } from 'vitest';
import { minuteAt, offerWindow, placeInColumn, windowText } from './windows';

const zone = 'Europe/Berlin';
const now = Date.parse('2026-03-01T00:00:00Z');
const rules = { duration: 30, busy: [], zone, now };
// Berlin is UTC+1 in early March.
const w = (day: string, from: string, to: string) => ({
  start: `2026-03-${day}T${from}:00:00.000Z`,
  end: `2026-03-${day}T${to}:00:00.000Z`,
});

describe('offerWindow', () => {
  it.each([
    ['touching windows of one day join', [w('03', '08', '09')], w('03', '09', '10'), [w('03', '08', '10')]],
    [
      'the same hours on two days stay two',
      [w('03', '08', '09')],
      w('04', '09', '10'),
      [w('03', '08', '09'), w('04', '09', '10')],
    ],
    ['an overlapping window extends the kept one', [w('03', '08', '10')], w('03', '09', '11'), [w('03', '08', '11')]],
    ['a window inside another changes nothing', [w('03', '08', '11')], w('03', '09', '10'), [w('03', '08', '11')]],
  ])('%s', (_name, windows, added, expected) => {
    expect(offerWindow(windows, added, rules)).toEqual(expected);
  });

  it('refuses a window shorter than the duration, a past one and one over busy time', () => {
    expect(offerWindow([], { start: '2026-03-03T08:00:00.000Z', end: '2026-03-03T08:20:00.000Z' }, rules)).toBe(
      'Offer at least 30 minutes.',
    );
    expect(offerWindow([], w('03', '08', '09'), { ...rules, now: Date.parse('2026-03-04T00:00:00Z') })).toBe(
      'Choose a future time.',
    );
    expect(
      offerWindow([], w('03', '08', '10'), {
        ...rules,
        busy: [{ start: '2026-03-03T09:30:00.000Z', end: '2026-03-03T09:45:00.000Z' }],
      }),
    ).toBe('That window includes busy time. Choose a free stretch.');
  });

  it('writes a window as the owner reads it in the link zone', () => {
    expect(windowText(w('03', '08', '09'), zone)).toBe('Tue, Mar 3 · 9:00 AM – 10:00 AM');
  });
});

describe('the offer grid', () => {
  it.each([
    [0, 480],
    [-20, 480],
    [4, 480],
    [11, 495],
    [240, 840],
    [480, 1200],
    [600, 1200],
  ])('a pointer %i px down is minute %i', (y, minute) => {
    expect(minuteAt(y)).toBe(minute);
  });

  it('places a span by its part within 08:00–20:00 of the day in the zone', () => {
    // 07:00–09:00 Berlin on March 3: only 08:00–09:00 shows.
    expect(placeInColumn(w('03', '06', '08'), '2026-03-03', zone)).toEqual({ top: 0, height: (1 / 12) * 100 });
    expect(placeInColumn(w('03', '13', '14'), '2026-03-03', zone)).toEqual({
      top: (6 / 12) * 100,
      height: (1 / 12) * 100,
    });
    expect(placeInColumn(w('03', '20', '21'), '2026-03-03', zone)).toBeNull();
    expect(placeInColumn(w('03', '08', '09'), '2026-03-04', zone)).toBeNull();
  });
});
