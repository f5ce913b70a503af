import { describe, expect, it } from 'vitest';
import { FALLBACK_ZONES } from './fallbackZones';
import {
  availableZones,
  filterZones,
  placeZonePopover,
  zoneDisplayName,
  zoneList,
  zoneOffsetLabel,
  zoneTriggerText,
} from './zoneModel';

it.each([
  ['America/New_York', 'America / New York'],
  ['America/North_Dakota/New_Salem', 'America / North Dakota / New Salem'],
  ['UTC', 'UTC'],
])('zoneDisplayName of %s is %s', (zone, name) => {
  expect(zoneDisplayName(zone)).toBe(name);
});

describe('offsets', () => {
  it.each([
    ['Asia/Kolkata', '2026-10-14', 'GMT+5:30', 'UTC+5:30'],
    ['UTC', '2026-10-14', 'GMT', 'UTC'],
    ['Europe/Berlin', '2026-01-14', 'GMT+1', 'UTC+1'],
    ['Europe/Berlin', '2026-07-14', 'GMT+2', 'UTC+2'], // as it is on the reference day
    ['America/New_York', '2026-12-01', 'GMT-5', 'UTC-5'],
  ])('%s on %s is %s, shown on the trigger as %s', (zone, date, label, trigger) => {
    expect(zoneOffsetLabel(zone, date)).toBe(label);
    expect(zoneTriggerText(zone, date)).toBe(trigger);
  });

  it('falls back to the zone name for a zone the platform rejects', () => {
    expect(zoneOffsetLabel('Mars/Olympus_Mons', '2026-10-14')).toBe('Mars/Olympus_Mons');
  });
});

describe('zone list', () => {
  it('holds UTC, the device zone and the value once each, sorted', () => {
    const zones = zoneList('Europe/Lisbon', 'Asia/Tokyo', ['Europe/Lisbon', 'Africa/Cairo']);
    expect(zones).toEqual(['Africa/Cairo', 'Asia/Tokyo', 'Europe/Lisbon', 'UTC']);
  });

  it('uses the accepted part of the built-in list when the platform cannot list zones', () => {
    const zones = availableZones(() => {
      throw new TypeError('supportedValuesOf is not a function');
    });
    expect(zones.length).toBeGreaterThan(400);
    expect(zones).toEqual(expect.arrayContaining(['Asia/Calcutta', 'Europe/Kiev', 'Pacific/Truk']));
    expect(zones.every((zone) => zone !== 'UTC' && !zone.startsWith('Etc/'))).toBe(true);
  });

  it('drops built-in names the platform rejects', () => {
    // Every accepted name survives; a rejected one never would.
    const accepted = availableZones(() => []);
    const rejected = FALLBACK_ZONES.filter((zone) => !accepted.includes(zone));
    for (const zone of rejected) expect(() => new Intl.DateTimeFormat('en-US', { timeZone: zone })).toThrow();
    expect(FALLBACK_ZONES).toHaveLength(418);
  });

  it('matches anywhere in the display name, ignoring case and surrounding spaces', () => {
    const zones = ['America/New_York', 'America/North_Dakota/New_Salem', 'Europe/Berlin', 'Asia/Kolkata'];
    expect(filterZones(zones, '  NEW ')).toEqual(['America/New_York', 'America/North_Dakota/New_Salem']);
    expect(filterZones(zones, 'york')).toEqual(['America/New_York']);
    expect(filterZones(zones, 'north dakota / new')).toEqual(['America/North_Dakota/New_Salem']);
    expect(filterZones(zones, '')).toEqual(zones);
    expect(filterZones(zones, 'Atlantis')).toEqual([]);
  });
});

it.each([
  [{ left: 600, top: 100, bottom: 124 }, 1200, 800, { left: 600, top: 132, maxHeight: 400 }],
  [{ left: 1000, top: 100, bottom: 124 }, 1200, 800, { left: 868, top: 132, maxHeight: 400 }],
  [{ left: 4, top: 100, bottom: 124 }, 300, 300, { left: 12, top: 120, maxHeight: 156 }],
])('placeZonePopover from %o in %d×%d is %o', (trigger, width, height, expected) => {
  expect(placeZonePopover(trigger, width, height)).toEqual(expected);
});
