// Date arithmetic on LocalDate text. Every computation anchors the date at
// 12:00 UTC: twelve hours from either midnight, so neither the device zone nor
// a daylight-saving shift can ever move the result onto a neighbouring day.
import type { LocalDate } from './types';

const DAY_MS = 86_400_000;

function noonUtc(date: LocalDate): Date {
  return new Date(`${date}T12:00:00.000Z`);
}

export function addDays(date: LocalDate, n: number): LocalDate {
  return new Date(noonUtc(date).getTime() + n * DAY_MS).toISOString().slice(0, 10);
}

/** The Monday on or before the date; weeks start on Monday whatever the locale. */
export function weekStart(date: LocalDate): LocalDate {
  const weekday = noonUtc(date).getUTCDay();
  return addDays(date, weekday === 0 ? -6 : -(weekday - 1));
}

export type DateFields = Pick<Intl.DateTimeFormatOptions, 'weekday' | 'month' | 'day' | 'year'>;

// toLocaleDateString builds a new locale formatter on every call; the sidebar,
// the headers and every label of a week ask for hundreds of dates per render,
// so one formatter is kept per combination of fields (there are a handful).
const dateFormats = new Map<string, Intl.DateTimeFormat>();

function dateFormat(fields: DateFields): Intl.DateTimeFormat {
  const key = `${fields.weekday ?? ''}|${fields.month ?? ''}|${fields.day ?? ''}|${fields.year ?? ''}`;
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', { ...fields, timeZone: 'UTC' });
    dateFormats.set(key, format);
  }
  return format;
}

/** US-English text of the date, e.g. "Wednesday, October 14" or "Oct 14, 2026". */
export function formatDate(date: LocalDate, fields: DateFields): string {
  // Formatted in UTC at noon, so the weekday never follows the device zone.
  const noon = noonUtc(date);
  // What toLocaleDateString gives for a date it cannot read, where a formatter would throw.
  if (Number.isNaN(noon.getTime())) return 'Invalid Date';
  return dateFormat(fields).format(noon);
}

/** Number of days of the month holding the date (28 to 31). */
export function daysInMonth(date: LocalDate): number {
  const year = Number(date.slice(0, 4));
  const month = Number(date.slice(5, 7));
  return new Date(Date.UTC(year, month, 0, 12)).getUTCDate();
}
