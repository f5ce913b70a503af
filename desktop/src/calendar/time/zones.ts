// Conversions between instants and wall times in named IANA zones. Zone rules
// come only from the platform's Intl data; nothing here carries zone tables.
import type { LocalDate, MinuteOfDay, WallTime } from './types';

export const DAYLIGHT_GAP_MESSAGE =
  'That time doesn’t exist during a daylight saving change. Choose another time.';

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

/** The wall time of an instant (ISO 8601 text with any offset) in the zone. */
export function toWallTime(instant: string, zone: string): WallTime {
  const f = zonedFields(Date.parse(instant), zone);
  return { date: `${pad(f.year, 4)}-${pad(f.month)}-${pad(f.day)}`, minutes: f.hour * 60 + f.minute };
}

/**
 * The instant (UTC ISO text with milliseconds) at which the zone's clocks show
 * the wall time. Minute 1440 is the next day's midnight.
 *
 * Found by fixed-point iteration: read the wall time as if it were UTC, see
 * what the zone shows at that guess, and shift the guess by the difference.
 * A wall time inside a spring-forward gap has no instant; the guesses then
 * alternate between both sides of the gap and the iteration gives up. An
 * ambiguous wall time (clocks set back) lands on the occurrence reached from
 * the first guess: the earlier one west of UTC, the later one east of it.
 */
export function fromWallTime(date: LocalDate, minutes: MinuteOfDay, zone: string): string {
  const target = Date.parse(`${date}T00:00:00.000Z`) + minutes * 60_000;
  let guess = target;
  for (let step = 0; step < 4; step += 1) {
    const f = zonedFields(guess, zone);
    const shown = Date.UTC(f.year, f.month - 1, f.day, f.hour, f.minute, f.second);
    const diff = target - shown;
    if (diff === 0) return new Date(guess).toISOString();
    guess += diff;
  }
  throw new WallTimeError();
}
