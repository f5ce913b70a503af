// Turning the events seen so far into the complete list of wished-for system
// notifications, and the answer of the native scheduler into a message. Pure
// functions; the module state lives in reminderSync.ts.
import type { CalendarFeed, FeedEvent } from '../calendar/feed';
import { isZoneAccepted } from '../calendar/pickers';
import { toWallTime, type LocalDate } from '../calendar/time';
import { isMergeableFeed } from '../menuBar';
import type { Reminder } from '../native';

export const REMINDER_DENIED_MESSAGE =
  'Allow Plumdial notifications in System Settings → Notifications to receive reminders.';
export const REMINDER_ERROR_MESSAGE = 'Reminders could not be scheduled.';
/** Shown by the workspace when the native call itself failed. */
export const REMINDER_RETRY_MESSAGE = 'Reminders could not be scheduled. Reopen Plumdial to retry.';

/** 28 days, the longest lead time the event editor offers. */
export const MAX_REMINDER_MINUTES = 40_320;
export const MAX_REMINDERS = 10_000;
// The native side refuses the whole list when one record breaks a limit
// (UTF-8 bytes), so records are fitted to them here.
const NATIVE_ID_BYTES = 2048;
const NATIVE_TITLE_BYTES = 1200;
const NATIVE_BODY_BYTES = 4096;

const utf8 = new TextEncoder();

function firstDay(time: FeedEvent['start'] | undefined): string | undefined {
  const text = time?.dateTime ?? time?.date;
  return typeof text === 'string' ? text.slice(0, 10) : undefined;
}

/**
 * Merges a fresh feed into the events by id. Unlike the menu bar's merge this
 * compares whole days and keeps the end day inclusive, and it refuses a feed
 * in which any event lacks its notification minutes: such a feed cannot say
 * which reminders should exist.
 */
export function mergeReminderEvents(events: Map<string, FeedEvent>, feed: CalendarFeed): boolean {
  if (!isMergeableFeed(feed)) return false;
  if (feed.events.some((event) => event?.notificationMinutes === undefined || event.notificationMinutes === null)) {
    return false;
  }
  const { from, to } = feed.range;
  const accounts = new Set(feed.accounts.map((account) => account?.id));
  for (const [id, event] of events) {
    const startDay = firstDay(event.start);
    const endDay = firstDay(event.end) ?? startDay;
    const covered = startDay !== undefined && endDay !== undefined && startDay < to && endDay >= from;
    if (!accounts.has(event.accountId) || covered) events.delete(id);
  }
  for (const event of feed.events) {
    if (typeof event?.id === 'string') events.set(event.id, event);
  }
  return true;
}

/**
 * The instant (milliseconds) of midnight at the start of `date` in `zone`.
 * Where the clocks skip midnight the iteration settles on the first instant
 * of that day, after three steps at most.
 */
export function midnightInZone(date: LocalDate, zone: string): number {
  const target = Date.parse(`${date}T00:00:00Z`);
  if (Number.isNaN(target)) return target;
  let guess = target;
  for (let step = 0; step < 3; step += 1) {
    const wall = toWallTime(new Date(guess).toISOString(), zone);
    const delta = target - (Date.parse(`${wall.date}T00:00:00Z`) + wall.minutes * 60_000);
    if (delta === 0) break;
    guess += delta;
  }
  return guess;
}

const labelFormats = new Map<string, Intl.DateTimeFormat>();

/** Mon, Jan 5, 9:30 AM in the given zone. */
export function timedLabel(instant: number, zone: string): string {
  let format = labelFormats.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      weekday: 'short',
      month: 'short',
      day: 'numeric',
      hour: 'numeric',
      minute: '2-digit',
      hour12: true,
    });
    labelFormats.set(zone, format);
  }
  // Newer ICU data puts a narrow no-break space before AM/PM; the notification
  // reads the same on every engine with a plain one.
  return format.format(instant).replace(/[\u202f\u00a0]/g, ' ');
}

export function allDayLabel(date: LocalDate): string {
  return `${date} · All day`;
}

/** The first bytes of `text` that fit, never splitting a character. */
function fitBytes(text: string, bytes: number): string {
  if (utf8.encode(text).length <= bytes) return text;
  let out = '';
  let used = 0;
  for (const char of text) {
    const size = utf8.encode(char).length;
    if (used + size > bytes) break;
    out += char;
    used += size;
  }
  return out;
}

export interface ReminderInputs {
  events: Iterable<FeedEvent>;
  /** Milliseconds since 1970. */
  now: number;
  /** The device zone: where timed labels are read, and all-day events without a zone of their own start. */
  localZone: string;
}

/** Every reminder still to come, soonest first. */
export function deriveReminders({ events, now, localZone }: ReminderInputs): Reminder[] {
  const reminders: Reminder[] = [];
  for (const event of events) {
    let start: number;
    let label: string;
    const dateTime = event.start?.dateTime;
    const date = event.start?.date;
    if (typeof dateTime === 'string') {
      start = Date.parse(dateTime);
      if (Number.isNaN(start)) continue;
      label = timedLabel(start, localZone);
    } else if (typeof date === 'string') {
      // An unknown zone name would make every later formatting throw; the device zone is the best guess.
      start = midnightInZone(
        date,
        typeof event.timeZone === 'string' && isZoneAccepted(event.timeZone) ? event.timeZone : localZone,
      );
      if (Number.isNaN(start)) continue;
      label = allDayLabel(date);
    } else {
      continue;
    }
    const location = typeof event.location === 'string' ? event.location : '';
    const body = fitBytes(location === '' ? label : `${label}\n${location}`, NATIVE_BODY_BYTES);
    const title = fitBytes(typeof event.title === 'string' ? event.title : '', NATIVE_TITLE_BYTES);
    const minutes = Array.isArray(event.notificationMinutes) ? event.notificationMinutes : [];
    for (const m of new Set(minutes)) {
      if (!Number.isInteger(m) || m < 0 || m > MAX_REMINDER_MINUTES) continue;
      const fireAtMs = start - m * 60_000;
      if (fireAtMs <= now) continue;
      const id = `${event.id}:${m}`;
      // An id cut short could collide with another event's; such a reminder is left out instead.
      if (utf8.encode(id).length > NATIVE_ID_BYTES) continue;
      reminders.push({ id, title, body, fireAt: fireAtMs / 1000 });
    }
  }
  reminders.sort((a, b) => a.fireAt - b.fireAt);
  // The scheduler keeps only the soonest few anyway; more than this would be refused whole.
  return reminders.slice(0, MAX_REMINDERS);
}

/** The message for the scheduler's answer; empty when there is nothing to tell. */
export function reminderMessage(answer: unknown): string {
  if (typeof answer !== 'object' || answer === null) return '';
  const { status, error } = answer as { status?: unknown; error?: unknown };
  if (status === 'denied') return REMINDER_DENIED_MESSAGE;
  if (status === 'error') return typeof error === 'string' && error !== '' ? error : REMINDER_ERROR_MESSAGE;
  return '';
}
