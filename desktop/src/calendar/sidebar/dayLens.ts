// The day lens's model: every event of one day (timed, all-day, multi-day)
// made fit for that day's 0–1440 span, ordered, and checked for overlaps.
import { addDays, formatMinute, toWallTime, type LocalDate, type MinuteOfDay } from '../time';
import type { FeedAccount, FeedCalendar, FeedEvent, GridEvent, PaletteColor } from '../feed';
import { allDayEntriesFor } from '../view';

export const LENS_TEXTS = {
  eyebrow: 'Day lens',
  close: 'Close day lens',
  overlapMark: 'Ⅱ',
  overlapHint: 'Hover or focus an event to see its overlaps.',
  empty: 'A little breathing room. Nothing scheduled today.',
  wholeCalendar: 'Give this day the whole calendar',
  allDay: 'All day',
  continues: 'Continues across days',
  unknownCalendar: 'Calendar',
} as const;

/** Where an all-day entry without a start or end instant sits when it needs minutes. */
const DEFAULT_START = 540;
const DEFAULT_END = 600;

export type LensOpen =
  /** Open the editor: with a copy of a grid event, or with the entry of a single-day all-day event. */
  | { kind: 'editor' }
  /** Open the provider's page outside the application. */
  | { kind: 'external'; url: string };

export interface LensEntry {
  id: string;
  date: LocalDate;
  start: MinuteOfDay;
  end: MinuteOfDay;
  allDay: boolean;
  color: PaletteColor;
  title: string;
  /** The calendar's name. */
  source: string;
  /** The account's e-mail, when the account is known. */
  account?: string;
  /** "10 PM → 2 AM" for a timed event that runs across days. */
  timing?: string;
  open?: LensOpen;
  /** The event the entry was made from, for whoever opens it. */
  event: GridEvent | FeedEvent;
}

export interface LensSources {
  calendars: readonly FeedCalendar[];
  accounts: readonly FeedAccount[];
}

function describeSource(accountId: string, calendarId: string, { calendars, accounts }: LensSources) {
  const calendar = calendars.find((c) => c.id === calendarId && c.accountId === accountId);
  const account = accounts.find((a) => a.id === accountId);
  return { source: calendar?.name ?? LENS_TEXTS.unknownCalendar, account: account?.email };
}

function instantIn(value: string | undefined, zone: string) {
  return typeof value === 'string' && Number.isFinite(Date.parse(value)) ? toWallTime(value, zone) : undefined;
}

function fitAllDay(event: FeedEvent, date: LocalDate, zone: string, sources: LensSources): LensEntry {
  const s = instantIn(event.start?.dateTime, zone);
  const e = instantIn(event.end?.dateTime, zone);
  const start = s === undefined ? DEFAULT_START : s.date < date ? 0 : s.minutes;
  const end = e === undefined ? DEFAULT_END : e.date > date ? 1440 : e.minutes;
  const singleDay = typeof event.start?.date === 'string' && event.end?.date === addDays(event.start.date, 1);
  const open: LensOpen | undefined = singleDay
    ? { kind: 'editor' }
    : typeof event.htmlLink === 'string' && event.htmlLink !== ''
      ? { kind: 'external', url: event.htmlLink }
      : undefined;
  return {
    id: event.id,
    date,
    start,
    end,
    allDay: s === undefined,
    color: 'blue',
    title: event.title,
    ...describeSource(event.accountId, event.calendarId, sources),
    ...(s && e ? { timing: `${formatMinute(s.minutes)} → ${formatMinute(e.minutes)}` } : {}),
    ...(open ? { open } : {}),
    event,
  };
}

function fitGrid(event: GridEvent, sources: LensSources): LensEntry {
  return {
    id: event.id,
    date: event.date,
    start: event.start,
    end: event.end,
    allDay: event.allDay === true,
    color: event.color,
    title: event.title,
    ...describeSource(event.source.accountId, event.source.calendarId, sources),
    open: { kind: 'editor' },
    event,
  };
}

function compareEntries(a: LensEntry, b: LensEntry): number {
  if (a.allDay !== b.allDay) return a.allDay ? -1 : 1;
  return a.start - b.start || b.end - a.end || a.id.localeCompare(b.id);
}

/** Every event of `date`, all-day entries first, then by start, longer first, then by id. */
export function dayLensEntries(
  date: LocalDate,
  gridEvents: readonly GridEvent[],
  allDayEvents: readonly FeedEvent[],
  sources: LensSources,
  zone: string,
): LensEntry[] {
  const timed = gridEvents.filter((event) => event.date === date).map((event) => fitGrid(event, sources));
  const allDay = allDayEntriesFor(date, allDayEvents, zone).map((event) => fitAllDay(event, date, zone, sources));
  return [...allDay, ...timed].sort(compareEntries);
}

/** Touching entries do not overlap, and an all-day entry never does. */
export function entriesOverlap(a: LensEntry, b: LensEntry): boolean {
  return a.id !== b.id && !a.allDay && !b.allDay && a.start < b.end && b.start < a.end;
}

/** For each entry id, the entries it overlaps, in list order. */
export function overlapsById(entries: readonly LensEntry[]): Map<string, LensEntry[]> {
  const result = new Map<string, LensEntry[]>();
  for (const entry of entries)
    result.set(
      entry.id,
      entries.filter((other) => entriesOverlap(entry, other)),
    );
  return result;
}

export function overlapPairCount(entries: readonly LensEntry[]): number {
  let pairs = 0;
  for (let i = 0; i < entries.length; i += 1) {
    for (let j = i + 1; j < entries.length; j += 1) if (entriesOverlap(entries[i]!, entries[j]!)) pairs += 1;
  }
  return pairs;
}

const counted = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;

export const eventCountText = (count: number) => counted(count, 'event');
export const overlapPairText = (count: number) => counted(count, 'overlapping pair');
export const overlapBadgeText = (count: number) => `↔ ${counted(count, 'overlap')}`;

/** "Open Standup, 9 AM to 9:30 AM, Work, ada@example.com": the account only when it says something new. */
export function entryLabel(entry: LensEntry): string {
  const time = entry.allDay ? 'all day' : `${formatMinute(entry.start)} to ${formatMinute(entry.end)}`;
  const account = entry.account && entry.account !== entry.source ? `, ${entry.account}` : '';
  return `Open ${entry.title}, ${time}, ${entry.source}${account}`;
}
