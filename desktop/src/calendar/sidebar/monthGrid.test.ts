import { describe, expect, it } from 'vitest';
import { allDay, timed } from '../../testing';
import {
  DOT_FALLBACK_COLOR,
  dayForKey,
  dotColors,
  monthGridDays,
  nextMonth,
  overviewRange,
  previousMonth,
} from './monthGrid';

describe('month grid bounds', () => {
  it.each([
    ['2026-10-14', '2026-09-28', '2026-11-08', '2026-11-09'],
    // The grid ends before the agenda does: the buckets reach selected + 8.
    ['2026-11-30', '2026-10-26', '2026-12-06', '2026-12-08'],
    // A month starting on Monday begins its own grid.
    ['2027-02-10', '2027-02-01', '2027-03-14', '2027-03-15'],
  ])('for %s runs %s to %s and buckets up to %s', (selected, first, last, bucketEnd) => {
    const days = monthGridDays(selected);
    expect(days).toHaveLength(42);
    expect(days[0]).toBe(first);
    expect(days[41]).toBe(last);
    expect(overviewRange(selected)).toEqual({ from: first, to: bucketEnd });
  });
});

describe('month navigation', () => {
  it.each([
    ['2026-10-14', '2026-09-01', '2026-11-01'],
    ['2026-01-31', '2025-12-01', '2026-02-01'],
    ['2026-12-01', '2026-11-01', '2027-01-01'],
    ['2026-03-31', '2026-02-01', '2026-04-01'],
    ['2028-02-29', '2028-01-01', '2028-03-01'],
  ])('from %s goes back to %s and forward to %s', (selected, previous, next) => {
    expect(previousMonth(selected)).toBe(previous);
    expect(nextMonth(selected)).toBe(next);
  });
});

describe('dots', () => {
  it('shows the first three events of a day, grey where the service gave no colour', () => {
    const day = [
      timed('2026-10-14T08:00:00Z', '2026-10-14T09:00:00Z', { color: '#3b7ce9' }),
      allDay('2026-10-14', '2026-10-15'),
      timed('2026-10-14T10:00:00Z', '2026-10-14T11:00:00Z', { color: '#f06451' }),
      timed('2026-10-14T12:00:00Z', '2026-10-14T13:00:00Z', { color: '#2e9b64' }),
      timed('2026-10-14T14:00:00Z', '2026-10-14T15:00:00Z', { color: '#8055df' }),
    ];
    expect(dotColors(day)).toEqual(['#3b7ce9', DOT_FALLBACK_COLOR, '#f06451']);
    expect(dotColors(undefined)).toEqual([]);
  });
});

describe('the keys inside the month grid', () => {
  // Wednesday 2026-10-14.
  it.each([
    ['ArrowLeft', '2026-10-13'],
    ['ArrowRight', '2026-10-15'],
    ['ArrowUp', '2026-10-07'],
    ['ArrowDown', '2026-10-21'],
    ['Home', '2026-10-12'],
    ['End', '2026-10-18'],
    ['PageUp', '2026-09-14'],
    ['PageDown', '2026-11-14'],
    ['Enter', null],
    ['a', null],
  ])('%s from 2026-10-14 → %s', (key, date) => {
    expect(dayForKey('2026-10-14', key)).toBe(date);
  });

  it.each([
    ['2026-03-31', 'PageUp', '2026-02-28'],
    ['2028-03-31', 'PageUp', '2028-02-29'],
    ['2026-12-15', 'PageDown', '2027-01-15'],
    ['2027-01-31', 'PageUp', '2026-12-31'],
    ['2026-11-01', 'ArrowLeft', '2026-10-31'],
    // Sunday: End stays, Home goes back to Monday.
    ['2026-10-18', 'End', '2026-10-18'],
    ['2026-10-18', 'Home', '2026-10-12'],
  ])('%s with %s → %s', (from, key, date) => {
    expect(dayForKey(from, key)).toBe(date);
  });
});
