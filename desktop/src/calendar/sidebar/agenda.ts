// "Coming up": the next eight days of the overview buckets as dated groups,
// each event marked past, current or upcoming against the clock.
import { addDays, formatDate, toWallTime, type LocalDate } from '../time';
import type { FeedEvent } from '../feed';
import { AGENDA_DAYS } from './monthGrid';

export type AgendaStatus = 'past' | 'current' | 'upcoming';

export const AGENDA_TEXTS = {
  loading: 'Loading events…',
  unavailable: "Events aren't available yet.",
  empty: 'No events in the next week.',
  today: 'Today',
  tomorrow: 'Tomorrow',
  allDay: 'All day',
  now: 'Now',
} as const;

const DATE_PATTERN = /^\d{4}-\d{2}-\d{2}$/;

function isDate(text: string): boolean {
  return DATE_PATTERN.test(text) && Number.isFinite(Date.parse(`${text}T12:00:00Z`));
}

/** Milliseconds of an event time: its instant, or a date's midnight on the device clock. */
function instantMillis(time: FeedEvent['start'] | undefined): number {
  if (typeof time?.dateTime === 'string') return Date.parse(time.dateTime);
  if (typeof time?.date === 'string' && isDate(time.date)) {
    const [year, month, day] = time.date.split('-').map(Number) as [number, number, number];
    return new Date(year, month - 1, day).getTime();
  }
  return Number.NaN;
}

/**
 * Where the event stands at `now`. All-day events are judged by date in the
 * calendar zone (`today`), so one that covers today is current all day long;
 * anything that cannot be read counts as upcoming rather than vanishing.
 */
export function agendaStatus(event: FeedEvent, now: number, today: LocalDate): AgendaStatus {
  const startDate = event.start?.date;
  const endDate = event.end?.date;
  if (typeof startDate === 'string' && typeof endDate === 'string') {
    if (!isDate(startDate) || !isDate(endDate) || endDate <= startDate) return 'upcoming';
    if (today >= endDate) return 'past';
    return today >= startDate ? 'current' : 'upcoming';
  }
  const start = instantMillis(event.start);
  const end = instantMillis(event.end);
  if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start) return 'upcoming';
  if (now >= end) return 'past';
  return now >= start ? 'current' : 'upcoming';
}

/** 9:00 AM: the hour and two-digit minutes, unlike the grid's compact 9 AM. */
function clockText(instant: string, zone: string): string {
  const { minutes } = toWallTime(instant, zone);
  const hour = Math.floor(minutes / 60) % 24;
  const shown = hour % 12 === 0 ? 12 : hour % 12;
  return `${shown}:${String(minutes % 60).padStart(2, '0')} ${hour < 12 ? 'AM' : 'PM'}`;
}

/** "9:00 AM – 10:30 AM" in the calendar zone for timed events, else "All day". */
export function agendaTimeLine(event: FeedEvent, zone: string): string {
  const start = event.start?.dateTime;
  if (typeof start !== 'string' || !Number.isFinite(Date.parse(start))) return AGENDA_TEXTS.allDay;
  const end = event.end?.dateTime;
  const until = typeof end === 'string' && Number.isFinite(Date.parse(end)) ? end : start;
  return `${clockText(start, zone)} – ${clockText(until, zone)}`;
}

export interface AgendaGroup {
  date: LocalDate;
  /** "Today", "Tomorrow" or the weekday in full. */
  heading: string;
  /** Oct 14 */
  shortDate: string;
  events: FeedEvent[];
}

/** One group per day from the selected date on that holds at least one event, in bucket order. */
export function agendaGroups(
  buckets: ReadonlyMap<LocalDate, readonly FeedEvent[]>,
  selected: LocalDate,
  today: LocalDate,
): AgendaGroup[] {
  const groups: AgendaGroup[] = [];
  const tomorrow = addDays(today, 1);
  for (let i = 0; i < AGENDA_DAYS; i += 1) {
    const date = addDays(selected, i);
    const events = buckets.get(date);
    if (!events || events.length === 0) continue;
    const heading =
      date === today
        ? AGENDA_TEXTS.today
        : date === tomorrow
          ? AGENDA_TEXTS.tomorrow
          : formatDate(date, { weekday: 'long' });
    groups.push({
      date,
      heading,
      shortDate: formatDate(date, { month: 'short', day: 'numeric' }),
      events: [...events],
    });
  }
  return groups;
}

/** What the list says when it has no group: the status line tells loading from unavailable. */
export function agendaEmptyText(status: string): string {
  if (status.startsWith('Loading')) return AGENDA_TEXTS.loading;
  if (status !== '' && !status.startsWith('Connect')) return AGENDA_TEXTS.unavailable;
  return AGENDA_TEXTS.empty;
}
