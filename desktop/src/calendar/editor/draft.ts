// The value the open editor holds, and the pure rules around it: the new-event
// template, when an event counts as existing, the duration text, the reminder
// choices, the guest field, and the grid copy of a saved event.
import type { ChangeableEvent } from '../change';
import type { FeedCalendar, GridEvent } from '../feed';
import { toWallTime, wallTimeInstant, type LocalDate, type MinuteOfDay } from '../time';
import type { Task } from '../../tasks';

export interface GuestDetail {
  email: string;
  displayName?: string;
  responseStatus?: 'needsAction' | 'accepted' | 'tentative' | 'declined';
  organizer?: boolean;
  optional?: boolean;
  self?: boolean;
}

/** The event being edited; existing events bring their feed members along. */
export interface EventDraft extends ChangeableEvent {
  /** Non-empty for one occurrence of a repeating series. */
  recurringEventId?: string;
  meetingUrl?: string;
  conferenceStatus?: string;
  guestDetails?: GuestDetail[];
  [member: string]: unknown;
}

function isGuestDetail(value: unknown): value is GuestDetail {
  return typeof value === 'object' && value !== null && typeof (value as { email?: unknown }).email === 'string';
}

/**
 * The editor's draft of an event on the grid; guest entries the feed left
 * loosely typed are checked here. The draft shows the event in its own zone
 * (see `inOwnZone`).
 */
export function draftFromGridEvent(event: GridEvent): EventDraft {
  const { guestDetails, ...members } = event;
  return inOwnZone({
    ...members,
    ...(Array.isArray(guestDetails) ? { guestDetails: guestDetails.filter(isGuestDetail) } : {}),
  });
}

export interface DayTimes {
  date: LocalDate;
  start: MinuteOfDay;
  end: MinuteOfDay;
}

/** Two instants as one day's date and minutes in the zone, or null when they do not fit one day there. */
export function dayTimesIn(startInstant: string, endInstant: string, zone: string): DayTimes | null {
  const start = toWallTime(startInstant, zone);
  const end = toWallTime(endInstant, zone);
  return end.date === start.date && end.minutes > start.minutes
    ? { date: start.date, start: start.minutes, end: end.minutes }
    : null;
}

/**
 * A grid copy read in the calendar zone turned into a draft read in the
 * event's own zone, so that the editor's "Event time zone" and its times are
 * the event's own, and saving names that zone. An event that does not fit
 * one day in its own zone (it crosses midnight there) keeps the calendar
 * zone's times, and its own zone stays in `eventTimeZone` for the request.
 */
export function inOwnZone(draft: EventDraft): EventDraft {
  const own = draft.eventTimeZone;
  if (!own || draft.allDay || !draft.timeZone) return draft;
  let times: DayTimes | null = null;
  try {
    times =
      own === draft.timeZone
        ? { date: draft.date, start: draft.start, end: draft.end }
        : dayTimesIn(
            wallTimeInstant(draft.date, draft.start, draft.timeZone, draft.loadedStart),
            wallTimeInstant(draft.date, draft.end, draft.timeZone, draft.loadedEnd),
            own,
          );
  } catch {
    // An own zone the platform does not know, or a local time in a gap: the
    // calendar zone's reading stays, and the request still names the own zone.
    return draft;
  }
  if (!times) return draft;
  const { eventTimeZone: _own, ...rest } = draft;
  return { ...rest, ...times, timeZone: own };
}

export type EditorState = { kind: 'event'; value: EventDraft; sourceTask?: string } | { kind: 'task'; value: Task };

export const TITLE_MAX = 120;
export const LOCATION_MAX = 1024;
export const DESCRIPTION_MAX = 8192;

/** The calendar a new event goes to: the first owned one, else the first writable one. */
export function defaultCalendar(calendars: readonly FeedCalendar[]): FeedCalendar | undefined {
  return (
    calendars.find((calendar) => calendar.accessRole === 'owner') ??
    calendars.find((calendar) => calendar.accessRole === undefined || calendar.accessRole === 'writer')
  );
}

export function isWritable(calendar: FeedCalendar): boolean {
  return calendar.accessRole === undefined || calendar.accessRole === 'owner' || calendar.accessRole === 'writer';
}

export interface TemplateInput {
  date: LocalDate;
  start: MinuteOfDay;
  end: MinuteOfDay;
  calendars: readonly FeedCalendar[];
  calendarZone: string;
  title?: string;
}

export function newEventDraft({ date, start, end, calendars, calendarZone, title = '' }: TemplateInput): EventDraft {
  const calendar = defaultCalendar(calendars);
  return {
    id: crypto.randomUUID(),
    title,
    date,
    start,
    end,
    allDay: false,
    timeZone: calendarZone,
    color: 'blue',
    ...(calendar ? { source: { accountId: calendar.accountId, calendarId: calendar.id, eventId: '' } } : {}),
    attendees: [],
    recurrence: 'none',
  };
}

export function isExistingEvent(draft: EventDraft, gridEvents: readonly GridEvent[]): boolean {
  return Boolean(draft.source?.eventId) || gridEvents.some((event) => event.id === draft.id);
}

export function isAppleCalendar(draft: EventDraft): boolean {
  return draft.source?.accountId.startsWith('apple:') ?? false;
}

export function durationText(draft: Pick<EventDraft, 'allDay' | 'start' | 'end'>): string {
  if (draft.allDay) return 'All day';
  const minutes = draft.end - draft.start;
  if (minutes <= 0) return 'Check the times';
  const hours = Math.floor(minutes / 60);
  const parts: string[] = [];
  if (hours > 0) parts.push(`${hours} ${minutes >= 120 ? 'hours' : 'hour'}`);
  if (minutes % 60 !== 0) parts.push(`${minutes % 60} min`);
  return parts.join(' ');
}

export interface ReminderOption {
  label: string;
  /** undefined: the calendar's default; null: no reminder. */
  value: number | null | undefined;
}

export const REMINDER_OPTIONS: readonly ReminderOption[] = [
  { label: 'Calendar default', value: undefined },
  { label: 'None', value: null },
  { label: 'At start', value: 0 },
  { label: '5 minutes before', value: 5 },
  { label: '10 minutes before', value: 10 },
  { label: '30 minutes before', value: 30 },
  { label: '1 hour before', value: 60 },
  { label: '1 day before', value: 1440 },
];

/** The listed choices, plus one for a value the list lacks so that it survives a save. */
export function reminderOptions(current: number | null | undefined): ReminderOption[] {
  if (REMINDER_OPTIONS.some((option) => option.value === current)) return [...REMINDER_OPTIONS];
  return [...REMINDER_OPTIONS, { label: `${current} minutes before`, value: current }];
}

export function reminderKey(value: number | null | undefined): string {
  if (value === undefined) return 'default';
  if (value === null) return 'none';
  return String(value);
}

export function parseGuests(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

export const TIME_RANGE_ERROR = 'Choose an end time after the start.';
export const CONVERSION_FALLBACK = 'Choose another time.';

export function timesAreValid(draft: EventDraft): boolean {
  if (draft.allDay) return true;
  return draft.start >= 0 && draft.end <= 1440 && draft.end > draft.start;
}

/**
 * The copy the grid shows until the feed reloads: the draft itself, or, for a
 * timed event kept in another zone, the draft read in the calendar zone. One
 * that crosses midnight there becomes all-day on the grid, while the request
 * still carries the event's own zone and times. Throws the conversion's error.
 */
export function gridCopy(draft: EventDraft, calendarZone: string): EventDraft {
  if (draft.allDay || !draft.timeZone) return draft;
  // The instants the request sends, and the zone it names: a later change
  // made on the grid before the feed reloads starts from the same ones.
  const startInstant = wallTimeInstant(draft.date, draft.start, draft.timeZone, draft.loadedStart);
  const endInstant = wallTimeInstant(draft.date, draft.end, draft.timeZone, draft.loadedEnd);
  const saved: EventDraft = {
    ...draft,
    eventTimeZone: draft.eventTimeZone || draft.timeZone,
    loadedStart: startInstant,
    loadedEnd: endInstant,
  };
  if (draft.timeZone === calendarZone) return saved;
  const start = toWallTime(startInstant, calendarZone);
  const end = toWallTime(endInstant, calendarZone);
  return {
    ...saved,
    date: start.date,
    start: start.minutes,
    end: end.minutes,
    timeZone: calendarZone,
    allDay: start.date !== end.date || end.minutes <= start.minutes,
  };
}
