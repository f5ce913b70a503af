import { describe, expect, it, vi } from 'vitest';
import { DAYLIGHT_GAP_MESSAGE, WallTimeError, fromWallTime, toWallTime } from './zones';

describe('fromWallTime', () => {
  it.each([
    ['2026-10-14', 570, 'Europe/Lisbon', '2026-10-14T08:30:00.000Z'],
    ['2026-10-14', 1440, 'Asia/Kolkata', '2026-10-14T18:30:00.000Z'],
    ['2026-10-14', 570, 'UTC', '2026-10-14T09:30:00.000Z'],
    ['2026-10-14', 0, 'America/Los_Angeles', '2026-10-14T07:00:00.000Z'],
    ['2026-07-01', 600, 'Asia/Kathmandu', '2026-07-01T04:15:00.000Z'],
    ['2026-01-01', 30, 'Pacific/Kiritimati', '2025-12-31T10:30:00.000Z'],
    // Clocks set back: west of UTC the earlier, east of UTC the later occurrence.
    ['2026-11-01', 90, 'America/New_York', '2026-11-01T05:30:00.000Z'],
    ['2026-10-25', 150, 'Europe/Berlin', '2026-10-25T01:30:00.000Z'],
  ])('%s minute %d in %s is %s', (date, minutes, zone, instant) => {
    expect(fromWallTime(date, minutes, zone)).toBe(instant);
  });

  it.each([
    ['2026-03-08', 150, 'America/New_York'],
    ['2026-03-29', 150, 'Europe/Berlin'],
  ])('%s minute %d in %s falls in a daylight-saving gap', (date, minutes, zone) => {
    expect(() => fromWallTime(date, minutes, zone)).toThrow(WallTimeError);
    expect(() => fromWallTime(date, minutes, zone)).toThrow(DAYLIGHT_GAP_MESSAGE);
  });

  it('round-trips every quarter hour of a daylight-saving day outside the gap', () => {
    for (let m = 0; m < 1440; m += 15) {
      if (m >= 120 && m < 180) continue; // 02:00–02:59 does not exist that day
      const instant = fromWallTime('2026-03-08', m, 'America/New_York');
      expect(toWallTime(instant, 'America/New_York')).toEqual({ date: '2026-03-08', minutes: m });
    }
  });
});

describe('toWallTime', () => {
  it.each([
    // 23:59:59 and 00:00:30 local: seconds are dropped, not rounded.
    ['2026-10-14T23:59:59+01:00', 'Europe/Lisbon', { date: '2026-10-14', minutes: 1439 }],
    ['2026-10-15T00:00:30+01:00', 'Europe/Lisbon', { date: '2026-10-15', minutes: 0 }],
    ['2026-10-14T18:30:00.000Z', 'Asia/Kolkata', { date: '2026-10-15', minutes: 0 }],
    ['2026-10-14T03:00:00Z', 'America/Los_Angeles', { date: '2026-10-13', minutes: 1200 }],
    ['2026-11-01T05:30:00.000Z', 'America/New_York', { date: '2026-11-01', minutes: 90 }],
    ['2026-11-01T06:30:00.000Z', 'America/New_York', { date: '2026-11-01', minutes: 90 }],
  ])('%s in %s is %o', (instant, zone, wall) => {
    expect(toWallTime(instant, zone)).toEqual(wall);
  });

  it('empties the formatter cache whole when a 65th zone is asked for', async () => {
    // A fresh module instance: the cache starts empty, as at start-up.
    vi.resetModules();
    const fresh = await import('./zones');
    const zones = Intl.supportedValuesOf('timeZone').slice(0, 65);
    for (const zone of zones.slice(0, 64)) fresh.toWallTime('2026-10-14T12:00:00Z', zone);
    expect(fresh.formatterCacheSize()).toBe(64);
    fresh.toWallTime('2026-10-14T12:00:00Z', zones[0]!); // a known zone adds nothing
    expect(fresh.formatterCacheSize()).toBe(64);

    const wall = fresh.toWallTime('2026-10-14T12:00:00Z', zones[64]!);
    expect(fresh.formatterCacheSize()).toBe(1);
    expect(wall.date).toMatch(/^2026-10-1[345]$/);
  });

  it('rejects a zone the platform does not know', () => {
    expect(() => toWallTime('2026-10-14T12:00:00Z', 'Mars/Olympus_Mons')).toThrow(RangeError);
  });
});
