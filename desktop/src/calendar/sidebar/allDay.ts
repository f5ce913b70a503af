// Which events of the all-day list belong to a day: the rule of the all-day
// row, shared by the day lens so both always agree on a day's events.
import { toWallTime, type LocalDate } from '../time';
import type { FeedEvent } from '../feed';

function readableInstant(value: string | undefined): value is string {
  return typeof value === 'string' && Number.isFinite(Date.parse(value));
}

/**
 * The all-day entries of `date`, in list order. An end given as a date, or an
 * instant exactly at midnight, is exclusive: that day is not covered. Any
 * other end instant covers the day it falls on.
 */
export function allDayEntriesOn(events: readonly FeedEvent[], date: LocalDate, zone: string): FeedEvent[] {
  return events.filter((event) => {
    const first = typeof event.start?.date === 'string'
      ? event.start.date
      : readableInstant(event.start?.dateTime)
        ? toWallTime(event.start.dateTime, zone).date
        : undefined;
    if (first === undefined || first > date) return false;
    if (typeof event.end?.date === 'string') return date < event.end.date;
    if (!readableInstant(event.end?.dateTime)) return false;
    const end = toWallTime(event.end.dateTime, zone);
    return end.minutes === 0 ? date < end.date : date <= end.date;
  });
}
