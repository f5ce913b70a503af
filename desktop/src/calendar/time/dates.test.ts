import { afterEach, describe, expect, it, vi } from 'vitest';
import { addDays, daysInMonth, formatDate, weekStart } from './dates';

// Node re-reads TZ whenever it is assigned, so this moves the device zone.
const setDeviceZone = (zone: string) => vi.stubEnv('TZ', zone);
afterEach(() => {
  vi.unstubAllEnvs();
});

describe('addDays', () => {
  it.each([
    ['2026-12-31', 1, '2027-01-01'],
    ['2026-03-01', -1, '2026-02-28'],
    ['2028-02-28', 1, '2028-02-29'],
    ['2026-10-14', 0, '2026-10-14'],
    ['2026-10-14', -365, '2025-10-14'],
  ])('%s %+d gives %s', (date, n, expected) => {
    expect(addDays(date, n)).toBe(expected);
  });

  it.each(['America/New_York', 'Pacific/Kiritimati', 'Pacific/Pago_Pago', 'Europe/Berlin'])(
    'does not depend on the device zone %s, across a daylight-saving change',
    (zone) => {
      setDeviceZone(zone);
      expect(addDays('2026-03-07', 1)).toBe('2026-03-08');
      expect(addDays('2026-03-08', 1)).toBe('2026-03-09');
      expect(addDays('2026-10-25', -1)).toBe('2026-10-24');
      expect(addDays('2026-03-28', 2)).toBe('2026-03-30');
    },
  );
});

describe('weekStart', () => {
  it.each([
    ['2026-10-18', '2026-10-12'], // Sunday goes back six days
    ['2026-10-12', '2026-10-12'], // Monday is its own start
    ['2026-10-14', '2026-10-12'],
    ['2026-01-01', '2025-12-29'], // across a year
  ])('of %s is %s', (date, expected) => {
    expect(weekStart(date)).toBe(expected);
  });
});

describe('formatDate', () => {
  it.each([
    ['2026-10-14', { weekday: 'long', month: 'long', day: 'numeric' }, 'Wednesday, October 14'],
    ['2026-10-14', { month: 'short', day: 'numeric', year: 'numeric' }, 'Oct 14, 2026'],
    ['2026-10-14', { weekday: 'short', month: 'short', day: 'numeric' }, 'Wed, Oct 14'],
    ['2026-10-14', { weekday: 'long' }, 'Wednesday'],
    ['2026-10-14', {}, '10/14/2026'],
    ['2026-13-40', { weekday: 'long' }, 'Invalid Date'],
  ] as const)('%s with %o is %s', (date, fields, expected) => {
    expect(formatDate(date, fields)).toBe(expected);
  });

  it('gives every combination of fields its own text when they alternate', () => {
    const asked = [
      { weekday: 'long' },
      { month: 'short', day: 'numeric' },
      { weekday: 'long' },
      { month: 'long', year: 'numeric' },
      { month: 'short', day: 'numeric' },
    ] as const;
    expect(asked.map((fields) => formatDate('2026-10-18', fields))).toEqual([
      'Sunday',
      'Oct 18',
      'Sunday',
      'October 2026',
      'Oct 18',
    ]);
  });

  it('keeps the weekday in a device zone far from UTC', () => {
    setDeviceZone('Pacific/Kiritimati');
    expect(formatDate('2026-10-18', { weekday: 'long' })).toBe('Sunday');
    setDeviceZone('Pacific/Pago_Pago');
    expect(formatDate('2026-10-18', { weekday: 'long' })).toBe('Sunday');
  });
});

it.each([
  ['2026-02-10', 28],
  ['2028-02-01', 29],
  ['2026-10-31', 31],
  ['2026-11-15', 30],
])('daysInMonth of %s is %d', (date, expected) => {
  expect(daysInMonth(date)).toBe(expected);
});
