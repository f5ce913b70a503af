// Conversions between instants and wall times in named IANA zones. Zone rules
// come only from the platform's Intl data; nothing here carries zone tables.
import { addDays } from './dates';
import { MINUTES_PER_DAY, type LocalDate, type MinuteOfDay, type WallTime } from './types';

export const DAYLIGHT_GAP_MESSAGE = 'That time doesn’t exist during a daylight saving change. Choose another time.';

/** Raised by fromWallTime; its message is the sentence shown to the user. */
export class WallTimeError extends Error {
  constructor() {
    super(DAYLIGHT_GAP_MESSAGE);
    this.name = 'WallTimeError';
  }
}

const CACHE_LIMIT = 64;

// Building an Intl.DateTimeFormat costs far more than using one, and every
// re-layout converts every event, so formatters are kept per zone. The cache
// is emptied whole when full: a user switches among a handful of zones, and a
// wholesale reset keeps the bookkeeping trivial.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterFor(zone: string): Intl.DateTimeFormat {
  let formatter = formatters.get(zone);
  if (!formatter) {
    if (formatters.size >= CACHE_LIMIT) formatters.clear();
    // hourCycle h23, not hour12:false: the latter prints midnight as "24" on
    // some engines. Seconds are read only by fromWallTime.
    formatter = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
      hourCycle: 'h23',
    });
    formatters.set(zone, formatter);
  }
  return formatter;
}

/** Number of zone formatters currently held (for diagnostics and tests). */
export function formatterCacheSize(): number {
  return formatters.size;
}

interface ZonedFields {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

function zonedFields(ms: number, zone: string): ZonedFields {
  const fields: ZonedFields = { year: 0, month: 0, day: 0, hour: 0, minute: 0, second: 0 };
  for (const part of formatterFor(zone).formatToParts(ms)) {
    if (part.type in fields) fields[part.type as keyof ZonedFields] = Number(part.value);
  }
  return fields;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

// Even with a kept formatter, formatToParts is the dearest step of drawing a
// feed: the grid, the all-day row, the month dots and "Coming up" each read
// every event's start and end, and the snapshot and the service's answer carry
// the same instants. Wall times are therefore kept per zone and instant (an
// instant and a zone always give the same wall time); a zone's table is
// emptied whole when full, like the formatters.
const WALL_TIME_LIMIT = 20_000;
const wallTimes = new Map<string, Map<number, WallTime>>();

/** The wall time of an instant (ISO 8601 text with any offset) in the zone. */
export function toWallTime(instant: string, zone: string): WallTime {
  const ms = Date.parse(instant);
  let known = wallTimes.get(zone);
  let wall = known?.get(ms);
  if (!wall) {
    const f = zonedFields(ms, zone);
    wall = { date: `${pad(f.year, 4)}-${pad(f.month)}-${pad(f.day)}`, minutes: f.hour * 60 + f.minute };
    if (!known) {
      if (wallTimes.size >= CACHE_LIMIT) wallTimes.clear();
      known = new Map();
      wallTimes.set(zone, known);
    }
    if (known.size >= WALL_TIME_LIMIT) known.clear();
    known.set(ms, wall);
  }
  // A copy: callers may keep or change what they get.
  return { date: wall.date, minutes: wall.minutes };
}

const DAY_MS = 86_400_000;

/** How far the zone's clocks are ahead of UTC at an instant (whole seconds), in milliseconds. */
function offsetAt(ms: number, zone: string): number {
  const f = zonedFields(ms, zone);
  return Date.UTC(f.year, f.month - 1, f.day, f.hour, f.minute, f.second) - ms;
}

/**
 * The instant (UTC ISO text with milliseconds) at which the zone's clocks show
 * the wall time. Minute 1440 is the next day's midnight.
 *
 * Any instant that shows the wall time uses the offset the zone has a day
 * before or a day after it (no zone changes its offset twice within two
 * days), so those two offsets give every candidate. A wall time in a
 * spring-forward gap matches neither and fails. An ambiguous wall time (clocks
 * set back) matches both and resolves to the earlier instant, in every
 * hemisphere: that is how the calendar service reads such a time, and a
 * request must mean what the service will store.
 */
export function fromWallTime(date: LocalDate, minutes: MinuteOfDay, zone: string): string {
  const target = Date.parse(`${date}T00:00:00.000Z`) + minutes * 60_000;
  const before = target - offsetAt(target - DAY_MS, zone);
  const after = target - offsetAt(target + DAY_MS, zone);
  for (const candidate of before <= after ? [before, after] : [after, before]) {
    if (candidate + offsetAt(candidate, zone) === target) return new Date(candidate).toISOString();
  }
  throw new WallTimeError();
}

/**
 * Like fromWallTime, but when the wall time is still the one `known` shows in
 * the zone, `known` itself: a time the user did not touch keeps its exact
 * instant, also the second of two equal wall times on the night clocks go
 * back, which fromWallTime alone would turn into the first.
 */
export function wallTimeInstant(date: LocalDate, minutes: MinuteOfDay, zone: string, known?: string): string {
  const knownMs = known === undefined ? Number.NaN : Date.parse(known);
  if (Number.isFinite(knownMs)) {
    const shown = toWallTime(known!, zone);
    const wanted = minutes === MINUTES_PER_DAY ? { date: addDays(date, 1), minutes: 0 } : { date, minutes };
    if (shown.date === wanted.date && shown.minutes === wanted.minutes) return new Date(knownMs).toISOString();
  }
  return fromWallTime(date, minutes, zone);
}
