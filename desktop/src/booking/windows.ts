// Offered windows: the checks and the merge the manager applies when the owner
// adds one. Pure, so the rules are tested without a page.
import { fromWallTime, toWallTime } from '../calendar/time';
import type { Span } from './requests';
import { BOOKING_TEXTS } from './texts';

const overlaps = (a: Span, b: Span) =>
  Date.parse(a.start) < Date.parse(b.end) && Date.parse(a.end) > Date.parse(b.start);

/**
 * The windows with `added` offered, or the sentence that refuses it. Windows
 * that touch or overlap on one day (in the zone) become one.
 */
export function offerWindow(
  windows: readonly Span[],
  added: Span,
  { duration, busy, zone, now }: { duration: number; busy: readonly Span[]; zone: string; now: number },
): Span[] | string {
  if (Date.parse(added.end) - Date.parse(added.start) < duration * 60_000) return BOOKING_TEXTS.offerAtLeast(duration);
  if (Date.parse(added.end) <= now) return BOOKING_TEXTS.futureTime;
  if (busy.some((range) => overlaps(range, added))) return BOOKING_TEXTS.includesBusy;
  const sorted = [...windows, added].sort((a, b) => Date.parse(a.start) - Date.parse(b.start));
  const result: Span[] = [];
  for (const window of sorted) {
    const last = result[result.length - 1];
    if (
      last &&
      Date.parse(window.start) <= Date.parse(last.end) &&
      toWallTime(window.start, zone).date === toWallTime(last.start, zone).date
    ) {
      if (Date.parse(window.end) > Date.parse(last.end)) result[result.length - 1] = { ...last, end: window.end };
    } else {
      result.push(window);
    }
  }
  return result;
}

/** "Tue, Mar 3 · 9:00 AM – 10:00 AM" in the zone. */
export function windowText(window: Span, zone: string): string {
  const day = new Intl.DateTimeFormat('en-US', { weekday: 'short', month: 'short', day: 'numeric', timeZone: zone });
  const time = new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit', timeZone: zone });
  return `${day.format(new Date(window.start))} · ${time.format(new Date(window.start))} – ${time.format(new Date(window.end))}`;
}

/** The grid shows 08:00 to 20:00 in 480 px: a pointer's height maps to a minute of the day in 15-minute steps. */
export const GRID_FIRST_MINUTE = 480;
export const GRID_LAST_MINUTE = 1200;
export const GRID_HEIGHT = 480;
export function minuteAt(y: number): number {
  const minute = Math.round(((y / GRID_HEIGHT) * 720) / 15) * 15 + GRID_FIRST_MINUTE;
  return Math.min(GRID_LAST_MINUTE, Math.max(GRID_FIRST_MINUTE, minute));
}

/**
 * Where a span sits in a day's column, as percentages of 08:00–20:00 in the
 * zone, or null when none of it shows there.
 */
export function placeInColumn(span: Span, day: string, zone: string): { top: number; height: number } | null {
  const from = fromWallTime(day, GRID_FIRST_MINUTE, zone);
  const to = fromWallTime(day, GRID_LAST_MINUTE, zone);
  const start = Math.max(Date.parse(span.start), Date.parse(from));
  const end = Math.min(Date.parse(span.end), Date.parse(to));
  if (end <= start) return null;
  const whole = Date.parse(to) - Date.parse(from);
  return {
    top: ((start - Date.parse(from)) / whole) * 100,
    height: ((end - start) / whole) * 100,
  };
}
