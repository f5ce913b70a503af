// The body of every event change, and the event members it is built from.
import type { EventSource, PaletteColor } from '../feed';
import type { LocalDate, MinuteOfDay } from '../time';

export type ChangeAction = 'create' | 'update' | 'delete';
export type RecurrenceScope = 'instance' | 'series' | 'following';
export type MeetChoice = 'keep' | 'create' | 'remove';
export type Visibility = 'default' | 'private' | 'public';
export type Transparency = 'opaque' | 'transparent';
export type ResponseStatus = 'accepted' | 'tentative' | 'declined';

export interface Attachment {
  fileUrl: string;
  title: string;
  mimeType?: string;
}

/**
 * What a change request reads from an event: a grid event or an editor draft
 * both fit. Optional members stay out of the request when unset.
 */
export interface ChangeableEvent {
  id: string;
  title: string;
  date: LocalDate;
  start: MinuteOfDay;
  end: MinuteOfDay;
  allDay?: boolean;
  /** The zone `date`, `start` and `end` are read in. */
  timeZone?: string;
  /**
   * The event's own zone when the times are read in another one (the grid
   * reads them in the calendar zone); the request names it, since the service
   * takes the request's zone as the zone the event lives in.
   */
  eventTimeZone?: string;
  /** The instants the event was loaded with: a wall time the change leaves as it was keeps its instant. */
  loadedStart?: string;
  loadedEnd?: string;
  color: PaletteColor;
  source?: EventSource;
  location?: string;
  description?: string;
  attendees?: string[];
  /** Null: no reminder. Absent: the calendar's default. */
  reminderMinutes?: number | null;
  recurrence?: string;
  recurrenceRules?: string[];
  recurrenceScope?: RecurrenceScope;
  etag?: string;
  attachments?: Attachment[];
  meet?: MeetChoice;
  guestsCanModify?: boolean;
  guestsCanInviteOthers?: boolean;
  guestsCanSeeOtherGuests?: boolean;
  visibility?: Visibility;
  transparency?: Transparency;
}

export interface EventChangeRequest {
  action: ChangeAction;
  accountId?: string;
  calendarId?: string;
  eventId?: string;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  location?: string;
  description?: string;
  attendees?: string[];
  reminderMinutes?: number | null;
  recurrence?: string;
  requestId: string;
  etag?: string;
  recurrenceRules?: string[];
  recurrenceScope?: RecurrenceScope;
  timeZone: string;
  attachments?: Attachment[];
  meet?: MeetChoice;
  guestsCanModify?: boolean;
  guestsCanInviteOthers?: boolean;
  guestsCanSeeOtherGuests?: boolean;
  visibility?: Visibility;
  transparency?: Transparency;
  colorId: string;
}

export interface RespondRequest {
  action: 'respond';
  accountId: string;
  calendarId: string;
  eventId: string;
  responseStatus: ResponseStatus;
  etag?: string;
}

/** Which stored version of an event a change names: the service's id and version tag. */
export interface EventVersion {
  eventId: string;
  etag?: string;
}

/**
 * One accepted change: the version the request named and the one the service
 * answered with. Anything that still names `before` for the same local event
 * (`requestId`) names `after` from now on.
 */
export interface ChangeStep {
  requestId: string;
  before: EventVersion;
  after: EventVersion;
}
