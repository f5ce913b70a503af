// Pure rules of the calendar view: the day set of each mode, the keys that
// switch modes, the all-day row, the geometry of the timed grid, the calendar
// zone and the midnight roll-over. Nothing here touches the DOM or React.
import type { FeedEvent, GridEvent } from '../feed';
import { isZoneAccepted } from '../pickers';
import { addDays, formatDate, formatMinute, toWallTime, weekStart, type LocalDate, type MinuteOfDay } from '../time';

export const VIEW_MODES = ['Week', '7 days', '3 days', 'Day'] as const;
export type ViewMode = (typeof VIEW_MODES)[number];

/** Grid scale: 69 px per hour, so the 24-hour surface is 1656 px tall. */
export const HOUR_HEIGHT = 69;
export const GRID_HEIGHT = (1440 / 60) * HOUR_HEIGHT;
/** Target of the automatic scroll position when no event is in view. */
export const DEFAULT_SCROLL_MINUTE = 480;
export const ALL_DAY_VISIBLE = 3;

export function minuteToPixels(minute: number): number {
  return (minute / 60) * HOUR_HEIGHT;
}

/** The days the view shows for the selected date. */
export function daySet(selected: LocalDate, mode: ViewMode): LocalDate[] {
  const first = mode === 'Week' || mode === '7 days' ? weekStart(selected) : selected;
  const count = mode === 'Week' ? 5 : mode === '7 days' ? 7 : mode === '3 days' ? 3 : 1;
  return Array.from({ length: count }, (_, i) => addDays(first, i));
}

const KEY_MODES: Record<string, ViewMode> = { '1': 'Day', '3': '3 days', '5': 'Week', '7': '7 days' };

export interface ModeKeyPress {
  key: string;
  repeat: boolean;
  isComposing: boolean;
  defaultPrevented: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** Whether the element takes typed text, where digits are text and never shortcuts. */
export function isTextEntry(element: Element | null): boolean {
  if (!element) return false;
  if (element.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="textbox"]')) {
    return true;
  }
  return element instanceof HTMLElement && element.isContentEditable;
}

/**
 * The mode a key press selects, or null. `blocked` is true while a dialog of
 * the view (editor, palette, booking links, settings, day lens) is open.
 */
export function modeForKey(press: ModeKeyPress, blocked: boolean, focus: Element | null): ViewMode | null {
  const mode = KEY_MODES[press.key];
  if (!mode) return null;
  if (press.repeat || press.isComposing || press.defaultPrevented) return null;
  if (press.metaKey || press.ctrlKey || press.altKey || press.shiftKey) return null;
  if (blocked || isTextEntry(focus)) return null;
  return mode;
}

/** "Wednesday, October 14" */
export const longDay = (date: LocalDate) => formatDate(date, { weekday: 'long', month: 'long', day: 'numeric' });
const weekdayNames = new Map<LocalDate, string>();

/**
 * "Wednesday". Cached per date: every event box's label needs it, and each
 * formatting call builds a locale formatter, which a week of a few hundred
 * events would otherwise pay for on every switch.
 */
export function weekdayName(date: LocalDate): string {
  let name = weekdayNames.get(date);
  if (name === undefined) {
    if (weekdayNames.size > 512) weekdayNames.clear();
    name = formatDate(date, { weekday: 'long' });
    weekdayNames.set(date, name);
  }
  return name;
}
/** "Wed" and "14" of "Wed 14". */
export const shortWeekday = (date: LocalDate) => formatDate(date, { weekday: 'short' });
export const dayNumber = (date: LocalDate) => String(Number(date.slice(8, 10)));
/** "Oct 14" */
export const shortMonthDay = (date: LocalDate) => formatDate(date, { month: 'short', day: 'numeric' });

/** An instant the platform can read; anything else counts as missing rather than breaking the row. */
function readableInstant(value: string | undefined): value is string {
  return typeof value === 'string' && Number.isFinite(Date.parse(value));
}

/** First day and last-day marker of an entry of the all-day list, read in the zone. */
function allDaySpan(event: FeedEvent, zone: string): { first: LocalDate; last: LocalDate; exclusive: boolean } | null {
  const startTime = event.start?.dateTime;
  const endTime = event.end?.dateTime;
  const first = event.start?.date ?? (readableInstant(startTime) ? toWallTime(startTime, zone).date : undefined);
  if (!first) return null;
  if (event.end?.date) return { first, last: event.end.date, exclusive: true };
  if (!readableInstant(endTime)) return null;
  const end = toWallTime(endTime, zone);
  // An end exactly at midnight belongs to the day before.
  return { first, last: end.date, exclusive: end.minutes === 0 };
}

/**
 * The entries of the all-day list that show on the day, in list order: the
 * rule of the all-day row, which the day lens shares.
 */
export function allDayEntriesFor(day: LocalDate, allDay: readonly FeedEvent[], zone: string): FeedEvent[] {
  return allDay.filter((event) => {
    const span = allDaySpan(event, zone);
    if (!span || span.first > day) return false;
    return span.exclusive ? day < span.last : day <= span.last;
  });
}

/** A single-day all-day event: `start.date` with `end.date` the next day. */
export function isSingleAllDay(event: FeedEvent): boolean {
  return Boolean(event.start.date && event.end.date === addDays(event.start.date, 1));
}

/** The editor's copy of an all-day event: a 9–10 AM placeholder marked all-day. */
export function allDayCopy(event: FeedEvent, zone: string): GridEvent {
  const date = event.start.date ?? '';
  return {
    id: event.id,
    title: event.title,
    accountId: event.accountId,
    calendarId: event.calendarId,
    googleEventId: event.googleEventId,
    calendarName: event.calendarName,
    date,
    start: 540,
    end: 600,
    timeZone: zone,
    color: 'blue',
    allDay: true,
    ...(event.location !== undefined ? { location: event.location } : {}),
    ...(event.description !== undefined ? { description: event.description } : {}),
    ...(event.attendees !== undefined ? { attendees: event.attendees } : {}),
    ...(event.reminderMinutes !== undefined ? { reminderMinutes: event.reminderMinutes } : {}),
    source: { accountId: event.accountId, calendarId: event.calendarId, eventId: event.googleEventId },
  };
}

export interface EventBox {
  top: number;
  height: number;
  /** CSS lengths, percentages of the surface plus fixed gaps. */
  left: string;
  width: string;
}

export function eventBox(
  placement: { event: { start: MinuteOfDay; end: MinuteOfDay }; lane: number; lanes: number; span: number },
  dayIndex: number,
  days: number,
): EventBox {
  const { event, lane, lanes, span } = placement;
  const leftPct = ((dayIndex + lane / lanes) / days) * 100;
  const widthPct = (span / lanes / days) * 100;
  return {
    top: minuteToPixels(event.start) + 2,
    height: minuteToPixels(event.end - event.start) - 4,
    left: `calc(${leftPct}% + 4px)`,
    width: `calc(${widthPct}% - 6px)`,
  };
}

export function eventLabel(event: GridEvent): string {
  return `${event.title}, ${weekdayName(event.date)}, ${formatMinute(event.start)} – ${formatMinute(event.end)}`;
}

export function eventTooltip(
  event: GridEvent,
  calendars: readonly { id: string; name: string; accountId: string }[],
  accounts: readonly { id: string; email: string }[],
): string {
  const calendar = calendars.find((c) => c.id === event.source.calendarId && c.accountId === event.source.accountId);
  const account = accounts.find((a) => a.id === event.source.accountId);
  const where = `${calendar?.name ?? 'Calendar'}${account ? ` · ${account.email}` : ''}`;
  return `${event.title}\n${formatMinute(event.start)} – ${formatMinute(event.end)}\n${where}`;
}

/**
 * Minute the grid scrolls to: the earliest start, less half an hour, among the
 * timed events of the selected date if it has any, else of all shown days.
 */
export function scrollTargetMinute(
  events: readonly GridEvent[],
  days: readonly LocalDate[],
  selected: LocalDate,
): number {
  const shown = events.filter((event) => !event.allDay && days.includes(event.date));
  const onSelected = shown.filter((event) => event.date === selected);
  const pool = onSelected.length > 0 ? onSelected : shown;
  if (pool.length === 0) return DEFAULT_SCROLL_MINUTE;
  return Math.max(0, Math.min(...pool.map((event) => event.start)) - 30);
}

/** The selected date after today moved on: it follows today only when it was today. */
export function rollOver(selected: LocalDate, previousToday: LocalDate, today: LocalDate): LocalDate {
  return selected === previousToday ? today : selected;
}

export const ZONE_KEY_PREFIX = 'plumdial:calendar-zone:';

export function zoneKey(cacheKey: string | null | undefined): string {
  return `${ZONE_KEY_PREFIX}${cacheKey || 'default'}`;
}

/** Whether the platform can build and use a formatter for the zone. */
export function isUsableZone(zone: string): boolean {
  if (!zone || !isZoneAccepted(zone)) return false;
  try {
    new Intl.DateTimeFormat('en-US', { timeZone: zone }).format(0);
    return true;
  } catch {
    return false;
  }
}

/** A stored zone wins only when the platform accepts it; anything else is the device zone. */
export function chooseZone(stored: string | null, device: string): string {
  return stored !== null && isUsableZone(stored) ? stored : device;
}
