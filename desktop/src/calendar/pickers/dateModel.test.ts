import { describe, expect, it } from 'vitest';
import { clampDate, dayForKey, monthGrid, placeDatePopover, sameMonthInYear, stepMonth } from './dateModel';

describe('stepMonth', () => {
  it.each([
    ['2026-01-31', 1, '2026-02-28'],
    ['2028-01-31', 1, '2028-02-29'],
    ['2026-01-31', 12, '2027-01-31'],
    ['2026-03-31', -1, '2026-02-28'],
    ['2026-12-15', 1, '2027-01-15'],
    ['2026-01-15', -1, '2025-12-15'],
    ['2020-01-15', -1, '2020-01-01'], // clamped to the earliest day
    ['2040-12-15', 12, '2040-12-31'],
  ])('%s by %d is %s', (date, n, expected) => {
    expect(stepMonth(date, n)).toBe(expected);
  });
});

describe('dayForKey', () => {
  it.each([
    ['2026-10-14', 'ArrowLeft', false, '2026-10-13'],
    ['2026-10-14', 'ArrowRight', false, '2026-10-15'],
    ['2026-10-14', 'ArrowUp', false, '2026-10-07'],
    ['2026-10-14', 'ArrowDown', false, '2026-10-21'],
    ['2026-10-14', 'Home', false, '2026-10-12'],
    ['2026-10-14', 'End', false, '2026-10-18'],
    ['2026-10-18', 'Home', false, '2026-10-12'], // Sunday belongs to the week before it
    ['2026-01-31', 'PageDown', false, '2026-02-28'],
    ['2026-01-31', 'PageDown', true, '2027-01-31'],
    ['2026-01-31', 'PageUp', true, '2025-01-31'],
    ['2020-01-15', 'PageUp', false, '2020-01-01'],
    ['2040-12-31', 'ArrowRight', false, '2040-12-31'],
    ['2040-12-28', 'End', false, '2040-12-30'],
    ['2020-01-02', 'Home', false, '2020-01-01'], // the Monday is 2019-12-30
    ['2019-06-01', 'ArrowRight', false, '2020-01-01'], // from outside the bounds
  ])('%s %s (shift %s) is %s', (date, key, shift, expected) => {
    expect(dayForKey(date, key, shift)).toBe(expected);
  });

  it.each(['Enter', ' ', 'a', 'Tab'])('leaves %j alone', (key) => {
    expect(dayForKey('2026-10-14', key, false)).toBeNull();
  });
});

it('clampDate keeps dates inside 2020–2040', () => {
  expect([clampDate('2019-12-31'), clampDate('2030-05-05'), clampDate('2041-01-01')]).toEqual([
    '2020-01-01',
    '2030-05-05',
    '2040-12-31',
  ]);
});

it('monthGrid of October 2026 runs six Monday weeks from 2026-09-28 to 2026-11-08', () => {
  const weeks = monthGrid('2026-10-01');
  expect(weeks).toHaveLength(6);
  expect(weeks.every((week) => week.length === 7)).toBe(true);
  expect(weeks[0]![0]).toBe('2026-09-28');
  expect(weeks[5]![6]).toBe('2026-11-08');
});

it('sameMonthInYear keeps the month', () => {
  expect(sameMonthInYear('2026-11-01', 2025)).toBe('2025-11-01');
});

describe('placeDatePopover', () => {
  it.each([
    // trigger near the top: below, full height
    [{ left: 100, top: 40, bottom: 72 }, 1200, 800, { left: 100, top: 80, maxHeight: 326, width: 288 }],
    // near the bottom of a short window: above, limited to the space above
    [{ left: 100, top: 300, bottom: 332 }, 1200, 400, { left: 100, top: 12, maxHeight: 280, width: 288 }],
    // more room below than above, though not enough for the full height
    [{ left: 100, top: 100, bottom: 132 }, 1200, 400, { left: 100, top: 140, maxHeight: 248, width: 288 }],
    // near the right edge: pulled in; narrow window: narrower popover
    [{ left: 1100, top: 40, bottom: 72 }, 1200, 800, { left: 900, top: 80, maxHeight: 326, width: 288 }],
    [{ left: 5, top: 40, bottom: 72 }, 250, 800, { left: 12, top: 80, maxHeight: 326, width: 226 }],
  ])('from %o in %d×%d is %o', (trigger, width, height, expected) => {
    expect(placeDatePopover(trigger, width, height)).toEqual(expected);
  });
});
