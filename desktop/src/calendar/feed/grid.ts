// How a feed becomes what the calendar draws: timed single-day events on the
// grid, everything else in the all-day row, and a per-day grouping for the
// month overview. All of it is read in the calendar zone the view passes in,
// never the device zone.
import { addDays, toWallTime, weekStart, type LocalDate } from '../time';
import { EVENT_PALETTE, type CalendarFeed, type FeedEvent, type GridEvent, type PaletteColor } from './types';

/** Google's event colour ids that have a palette entry of their own. */
const COLOR_BY_ID: Readonly<Record<string, PaletteColor>> = {
  '1': 'blue',
  '2': 'green',
  '3': 'violet',
  '5': 'amber',
  '11': 'coral',
};

/** Days of the six-week month grid. */
const MONTH_GRID_DAYS = 42;

export interface GridEvents {
  grid: GridEvent[];
  allDay: FeedEvent[];
}

/** A `dateTime` that the platform cannot read is treated as missing rather than crashing the view. */
function instantOf(value: string | undefined): string | undefined {
  return value !== undefined && Number.isFinite(Date.parse(value)) ? value : undefined;
}

function colorOf(event: FeedEvent, position: number): PaletteColor {
  const own = typeof event.colorId === 'string' ? COLOR_BY_ID[event.colorId] : undefined;
  // The position counts every event of the feed, all-day ones included, so a
  // colour stays put when the grid/all-day split changes with the zone.
  return own ?? EVENT_PALETTE[position % EVENT_PALETTE.length]!;
}

/**
 * Splits the feed into grid events and the all-day list, both in feed order.
 * A timed event that crosses midnight (even one ending exactly at the next
 * midnight) or has no length cannot sit in one day column, so it joins the
 * all-day row.
 */
export function toGridEvents(feed: CalendarFeed, zone: string): GridEvents {
  const grid: GridEvent[] = [];
  const allDay: FeedEvent[] = [];
  feed.events.forEach((event, position) => {
    const startInstant = instantOf(event.start?.dateTime);
    const endInstant = instantOf(event.end?.dateTime);
    if (startInstant === undefined || endInstant === undefined) {
      allDay.push(event);
      return;
    }
    const s = toWallTime(startInstant, zone);
    const e = toWallTime(endInstant, zone);
    if (e.date !== s.date || e.minutes <= s.minutes) {
      allDay.push(event);
      return;
    }
    grid.push({
      ...event,
      date: s.date,
      start: s.minutes,
      end: e.minutes,
      timeZone: zone,
      ...(typeof event.timeZone === 'string' && event.timeZone !== '' ? { eventTimeZone: event.timeZone } : {}),
      loadedStart: startInstant,
      loadedEnd: endInstant,
      color: colorOf(event, position),
      source: { accountId: event.accountId, calendarId: event.calendarId, eventId: event.googleEventId },
    });
  });
  return { grid, allDay };
}

/** First day of the six-week grid that shows the month of `date`. */
export function monthGridStart(date: LocalDate): LocalDate {
  return weekStart(`${date.slice(0, 7)}-01`);
}

/** True when the feed's range holds the whole six-week grid of the date's month. */
export function feedCoversMonth(feed: CalendarFeed | null | undefined, date: LocalDate): boolean {
  const range = feed?.range;
  if (!range || typeof range.from !== 'string' || typeof range.to !== 'string') return false;
  const first = monthGridStart(date);
  return range.from <= first && addDays(first, MONTH_GRID_DAYS) <= range.to;
}

function startMillis(event: FeedEvent): number {
  const instant = instantOf(event.start?.dateTime);
  return instant === undefined ? Number.NEGATIVE_INFINITY : Date.parse(instant);
}

function firstDayOf(event: FeedEvent, zone: string): LocalDate | undefined {
  const instant = instantOf(event.start?.dateTime);
  if (instant !== undefined) return toWallTime(instant, zone).date;
  return typeof event.start?.date === 'string' ? event.start.date : undefined;
}

/** The day after the event's last day. */
function exclusiveEndOf(event: FeedEvent, zone: string): LocalDate | undefined {
  if (typeof event.end?.date === 'string') return event.end.date;
  const instant = instantOf(event.end?.dateTime);
  if (instant === undefined) return undefined;
  const end = toWallTime(instant, zone);
  // Ending at midnight means the event does not reach into that day.
  return end.minutes === 0 ? end.date : addDays(end.date, 1);
}

/**
 * The events that touch each day d with from ≤ d < to, all-day events first,
 * then by start instant; events that start together keep their feed order.
 */
export function bucketByDay(
  events: readonly FeedEvent[],
  from: LocalDate,
  to: LocalDate,
  zone: string,
): Map<LocalDate, FeedEvent[]> {
  const days = new Map<LocalDate, FeedEvent[]>();
  for (let day = from; day < to; day = addDays(day, 1)) days.set(day, []);

  // Each event's start is read once, not at every comparison of the sort.
  // Array.prototype.sort is stable, and all-day events sort as −∞.
  const sorted = events
    .map((event) => ({ event, start: startMillis(event) }))
    .sort((a, b) => (a.start === b.start ? 0 : a.start < b.start ? -1 : 1));
  for (const { event } of sorted) {
    const first = firstDayOf(event, zone);
    if (first === undefined || first >= to) continue;
    const end = exclusiveEndOf(event, zone);
    if (end === undefined) continue;
    for (let day = first > from ? first : from; day < end && day < to; day = addDays(day, 1)) {
      days.get(day)?.push(event);
    }
  }
  return days;
}
