// The calendar service's feed document and the shapes the calendar view
// derives from it. The service merges accounts and expands repeating events;
// the client only reads what arrives.
import type { LocalDate, MinuteOfDay } from '../time';

/** Either an all-day date (`end.date` is the day after the last day) or an instant with offset. */
export interface EventTime {
  date?: LocalDate;
  dateTime?: string;
}

export interface FeedAccount {
  /** Apple Calendar accounts have ids beginning with `apple:`. */
  id: string;
  email: string;
}

export interface FeedCalendar {
  id: string;
  name: string;
  accountId: string;
  /** Absent means unknown, and the calendar counts as writable. */
  accessRole?: string;
}

interface FeedEventMembers {
  id: string;
  title: string;
  accountId: string;
  calendarId: string;
  googleEventId: string;
  calendarName: string;
  start: EventTime;
  end: EventTime;
  color?: string;
  colorId?: string;
  location?: string;
  description?: string;
  timeZone?: string;
  recurring?: unknown;
  /** Null means no reminder; absent means the calendar's default. */
  reminderMinutes?: number | null;
  notificationMinutes?: number[];
  htmlLink?: string;
  attendees?: string[];
  guestDetails?: unknown[];
}

/** Members the service adds (for example `etag`) travel with the event and its grid copy. */
type FurtherMembers = { [member: string]: unknown };

export type FeedEvent = FeedEventMembers & FurtherMembers;

export interface FeedRange {
  /** Inclusive. */
  from: LocalDate;
  /** Exclusive. */
  to: LocalDate;
}

export interface CalendarFeed {
  accounts: FeedAccount[];
  calendars: FeedCalendar[];
  events: FeedEvent[];
  /** One user-readable text per account or calendar that could not be read. */
  errors: string[];
  range: FeedRange;
}

export const EVENT_PALETTE = ['green', 'blue', 'violet', 'amber', 'coral'] as const;
export type PaletteColor = (typeof EVENT_PALETTE)[number];

export interface EventSource {
  accountId: string;
  calendarId: string;
  /** The provider's event id (`googleEventId`), sent back in change requests. */
  eventId: string;
}

/** A single-day timed event as the grid holds it, in the calendar zone. */
export type GridEvent = Omit<FeedEventMembers, 'start' | 'end' | 'color' | 'timeZone'> &
  FurtherMembers & {
    date: LocalDate;
    start: MinuteOfDay;
    end: MinuteOfDay;
    /** The calendar zone the minutes were read in, not the event's own zone. */
    timeZone: string;
    /**
     * The event's own zone (the feed event's `timeZone`): the zone a change
     * request names, so that moving an event on a grid shown in another zone
     * never moves the event (or its series) into the grid's zone.
     */
    eventTimeZone?: string;
    /** The instants the feed gave; a change that keeps their wall time sends them unchanged. */
    loadedStart?: string;
    loadedEnd?: string;
    color: PaletteColor;
    source: EventSource;
    /** Set only by events made in the client. */
    allDay?: boolean;
  };

/** The trimmed last feed, stored per user so the window paints before the network answers. */
export interface FeedSnapshot {
  userId: string;
  /** Milliseconds since 1970 when written. */
  savedAt: number;
  feed: CalendarFeed;
}

/** The range of the last error-free feed from the service, and the reload it answered. */
export interface LoadedRange {
  from: LocalDate;
  to: LocalDate;
  /** Reload counter and refresh key joined by ":". */
  version: string;
}

/** What the calendar view needs of the workspace to load its feed. */
export interface FeedTransport {
  request: (path: string, init?: RequestInit) => Promise<Response>;
  /** Raised by the workspace when calendar data changed outside the view. */
  refreshKey?: number;
  onFeed: (feed: CalendarFeed, details?: { cached: boolean }) => unknown;
}
