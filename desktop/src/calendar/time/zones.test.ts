import { describe, expect, it, vi } from 'vitest';
import { DAYLIGHT_GAP_MESSAGE, WallTimeError, fromWallTime, toWallTime, wallTimeInstant } from './zones';

describe('fromWallTime', () => {
  it.each([
    ['2026-10-14', 570, 'Europe/Lisbon', '2026-10-14T08:30:00.000Z'],
    ['2026-10-14', 1440, 'Asia/Kolkata', '2026-10-14T18:30:00.000Z'],
    ['2026-10-14', 570, 'UTC', '2026-10-14T09:30:00.000Z'],
    ['2026-10-14', 0, 'America/Los_Angeles', '2026-10-14T07:00:00.000Z'],
    ['2026-07-01', 600, 'Asia/Kathmandu', '2026-07-01T04:15:00.000Z'],
    ['2026-01-01', 30, 'Pacific/Kiritimati', '2025-12-31T10:30:00.000Z'],
    // Clocks set back: the earlier of the two instants, east and west of UTC,
    // north and south, for hour and half-hour shifts alike.
    ['2026-11-01', 90, 'America/New_York', '2026-11-01T05:30:00.000Z'],
    ['2026-10-25', 150, 'Europe/Berlin', '2026-10-25T00:30:00.000Z'],
    ['2026-04-05', 150, 'Australia/Sydney', '2026-04-04T15:30:00.000Z'],
    ['2026-04-05', 105, 'Australia/Lord_Howe', '2026-04-04T14:45:00.000Z'],
    // Either side of the repeated hour there is only one instant.
    ['2026-10-25', 120, 'Europe/Berlin', '2026-10-25T00:00:00.000Z'],
    ['2026-10-25', 180, 'Europe/Berlin', '2026-10-25T02:00:00.000Z'],
    ['2026-11-01', 60, 'America/New_York', '2026-11-01T05:00:00.000Z'],
    ['2026-11-01', 120, 'America/New_York', '2026-11-01T07:00:00.000Z'],
  ])('%s minute %d in %s is %s', (date, minutes, zone, instant) => {
    expect(fromWallTime(date, minutes, zone)).toBe(instant);
  });

  it.each([
    ['2026-03-08', 150, 'America/New_York'],
    ['2026-03-08', 120, 'America/New_York'],
    ['2026-03-29', 150, 'Europe/Berlin'],
    ['2026-03-29', 120, 'Europe/Berlin'],
    ['2026-10-04', 135, 'Australia/Lord_Howe'],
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

// An independent reference for fromWallTime: try every offset from UTC−12 to
// UTC+14 in quarter hours (every offset in use today is a multiple of 15
// minutes), earliest instant first, and take the first that shows the wall
// time. Slow, and obviously right.
function referenceInstant(date: string, minutes: number, zone: string): string | null {
  const target = Date.parse(`${date}T00:00:00.000Z`) + minutes * 60_000;
  for (let offset = 14 * 60; offset >= -12 * 60; offset -= 15) {
    const candidate = target - offset * 60_000;
    const shown = toWallTime(new Date(candidate).toISOString(), zone);
    const shownMs = Date.parse(`${shown.date}T00:00:00.000Z`) + shown.minutes * 60_000;
    if (shownMs === target) return new Date(candidate).toISOString();
  }
  return null;
}

/** A small seeded generator, so the sample of zones is the same on every run. */
function mulberry32(seed: number): () => number {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const offsetOf = (ms: number, zone: string) => {
  const wall = toWallTime(new Date(ms).toISOString(), zone);
  return Date.parse(`${wall.date}T00:00:00.000Z`) + wall.minutes * 60_000 - Math.floor(ms / 60_000) * 60_000;
};

/** The UTC days of 2026 on which the zone changes its offset. */
function transitionDays(zone: string): number[] {
  const days: number[] = [];
  const first = Date.parse('2026-01-01T00:00:00Z');
  for (let day = 0; day < 365; day += 1) {
    const at = first + day * 86_400_000;
    if (offsetOf(at, zone) !== offsetOf(at + 86_400_000, zone)) days.push(at);
  }
  return days;
}

describe('fromWallTime around every 2026 offset change of sampled zones', () => {
  const fixed = [
    'Europe/Berlin',
    'America/New_York',
    'Australia/Sydney',
    'Australia/Lord_Howe',
    'America/Santiago',
    'Pacific/Chatham',
  ];
  const random = mulberry32(20261025);
  const all = Intl.supportedValuesOf('timeZone');
  const sampled = Array.from({ length: 8 }, () => all[Math.floor(random() * all.length)]!);

  it.each([...fixed, ...sampled])('%s agrees with the reference at every quarter hour', (zone) => {
    for (const day of transitionDays(zone)) {
      // The local dates the changing day touches, each walked a quarter hour at a time.
      const dates = new Set([
        toWallTime(new Date(day).toISOString(), zone).date,
        toWallTime(new Date(day + 86_400_000).toISOString(), zone).date,
      ]);
      for (const date of dates) {
        for (let minutes = 0; minutes < 1440; minutes += 15) {
          const expected = referenceInstant(date, minutes, zone);
          if (expected === null)
            expect(() => fromWallTime(date, minutes, zone), `${date} ${minutes}`).toThrow(WallTimeError);
          else expect(fromWallTime(date, minutes, zone), `${date} ${minutes}`).toBe(expected);
        }
      }
    }
  });
});

describe('wallTimeInstant', () => {
  // In Berlin, 2026-10-25 02:30 happens twice: at 00:30Z (summer time) and at 01:30Z (winter time).
  const second = '2026-10-25T02:30:00+01:00';
  it.each([
    {
      name: 'the untouched second 02:30 keeps its instant',
      args: ['2026-10-25', 150, 'Europe/Berlin', second],
      instant: '2026-10-25T01:30:00.000Z',
    },
    {
      name: 'without a known instant the first 02:30 is taken',
      args: ['2026-10-25', 150, 'Europe/Berlin', undefined],
      instant: '2026-10-25T00:30:00.000Z',
    },
    {
      name: 'a changed wall time is converted afresh',
      args: ['2026-10-25', 165, 'Europe/Berlin', second],
      instant: '2026-10-25T00:45:00.000Z',
    },
    {
      name: 'the same wall time on another day is not the known one',
      args: ['2026-10-26', 150, 'Europe/Berlin', second],
      instant: '2026-10-26T01:30:00.000Z',
    },
    {
      name: 'the known instant is read in the zone asked for',
      args: ['2026-10-24', 1290, 'America/New_York', second],
      instant: '2026-10-25T01:30:00.000Z',
    },
    {
      name: 'minute 1440 matches a known next midnight',
      args: ['2026-11-01', 1440, 'America/New_York', '2026-11-02T05:00:00Z'],
      instant: '2026-11-02T05:00:00.000Z',
    },
    {
      name: 'an unreadable known instant is ignored',
      args: ['2026-11-01', 90, 'America/New_York', 'soon'],
      instant: '2026-11-01T05:30:00.000Z',
    },
    {
      name: 'the second 01:30 in New York',
      args: ['2026-11-01', 90, 'America/New_York', '2026-11-01T01:30:00-05:00'],
      instant: '2026-11-01T06:30:00.000Z',
    },
  ])('$name', ({ args: [date, minutes, zone, known], instant }) => {
    expect(wallTimeInstant(date as string, minutes as number, zone as string, known as string | undefined)).toBe(
      instant,
    );
  });

  it('still refuses a wall time in the gap', () => {
    expect(() => wallTimeInstant('2026-03-29', 150, 'Europe/Berlin', '2026-03-29T01:00:00Z')).toThrow(
      DAYLIGHT_GAP_MESSAGE,
    );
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

  it('answers repeated and interleaved instants and zones as a fresh reading would (seeded)', () => {
    // The reference reads each instant afresh with its own formatter.
    const reference = (ms: number, zone: string) => {
      const parts = new Intl.DateTimeFormat('en-CA', {
        timeZone: zone,
        year: 'numeric',
        month: '2-digit',
        day: '2-digit',
        hour: '2-digit',
        minute: '2-digit',
        hourCycle: 'h23',
      }).formatToParts(ms);
      const part = (type: string) => parts.find((p) => p.type === type)!.value;
      return {
        date: `${part('year')}-${part('month')}-${part('day')}`,
        minutes: Number(part('hour')) * 60 + Number(part('minute')),
      };
    };
    let seed = 20261014;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed / 2 ** 31;
    };
    const zones = ['Europe/Berlin', 'America/New_York', 'Asia/Kolkata', 'Pacific/Chatham', 'UTC'];
    // Few instants, many readings: most readings repeat an instant in another zone or the same one.
    const instants = Array.from({ length: 40 }, () => Date.UTC(2026, 0, 1) + Math.floor(random() * 366 * 96) * 900_000);
    for (let i = 0; i < 600; i += 1) {
      const ms = instants[Math.floor(random() * instants.length)]!;
      const zone = zones[Math.floor(random() * zones.length)]!;
      // Each text form of the instant names the same moment.
      const text = random() < 0.5 ? new Date(ms).toISOString() : new Date(ms).toISOString().replace('.000Z', '+00:00');
      expect(toWallTime(text, zone)).toEqual(reference(ms, zone));
    }
  });

  it('hands out a copy, so a caller that changes its wall time changes no later answer', () => {
    const first = toWallTime('2026-10-14T07:30:00Z', 'Europe/Berlin');
    first.minutes = 0;
    first.date = '1999-01-01';
    expect(toWallTime('2026-10-14T07:30:00Z', 'Europe/Berlin')).toEqual({ date: '2026-10-14', minutes: 570 });
  });

  it('rejects a zone the platform does not know', () => {
    expect(() => toWallTime('2026-10-14T12:00:00Z', 'Mars/Olympus_Mons')).toThrow(RangeError);
  });
});
