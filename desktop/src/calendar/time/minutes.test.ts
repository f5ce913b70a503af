import { describe, expect, it } from 'vitest';
import { clampValue, formatClock, formatMinute, formatTimeRange, parseClock, placeSpan, snapMinute } from './minutes';

describe('minute texts', () => {
  it.each([
    [0, '12 AM'],
    [60, '1 AM'],
    [570, '9:30 AM'],
    [720, '12 PM'],
    [785, '1:05 PM'],
    [1439, '11:59 PM'],
    [1440, '12 AM'],
  ])('formatMinute %d is %s', (m, text) => {
    expect(formatMinute(m)).toBe(text);
  });

  it.each([
    [540, 600, '9–10 AM'],
    [690, 780, '11:30 AM–1 PM'],
    [720, 780, '12–1 PM'],
    [0, 1440, '12–12 AM'],
    [570, 615, '9:30–10:15 AM'],
  ])('formatTimeRange %d–%d is %s', (s, e, text) => {
    expect(formatTimeRange(s, e)).toBe(text);
  });

  it.each([
    [0, '00:00'],
    [570, '09:30'],
    [1439, '23:59'],
    [1440, '24:00'],
  ])('formatClock %d is %s and parses back', (m, text) => {
    expect(formatClock(m)).toBe(text);
    expect(parseClock(text)).toBe(m);
  });

  it.each(['9:30', '09:60', '25:00', '24:01', '', 'ab:cd', '09:30:00'])('parseClock rejects %j', (text) => {
    expect(parseClock(text)).toBeNull();
  });
});

describe('snapping and clamping', () => {
  it.each([
    [7.4, 0],
    [7.5, 15],
    [52.6, 60],
    [-7.4, 0],
    [-8, -15],
    [1432.5, 1440],
  ])('snapMinute %d is %d', (m, snapped) => {
    expect(snapMinute(m)).toBe(snapped);
  });

  it.each([
    [5, 0, 10, 5],
    [-1, 0, 10, 0],
    [11, 0, 10, 10],
    [5, 8, 3, 3], // lo > hi: the upper bound wins
  ])('clampValue %d into [%d, %d] is %d', (v, lo, hi, expected) => {
    expect(clampValue(v, lo, hi)).toBe(expected);
  });

  it.each([
    [1430, 60, { start: 1380, end: 1440 }],
    [-20, 30, { start: 0, end: 30 }],
    [547, 45, { start: 540, end: 585 }],
  ])('placeSpan %d for %d minutes in the day is %o', (wanted, duration, span) => {
    expect(placeSpan(wanted, duration, 0, 1440)).toEqual(span);
  });
});
