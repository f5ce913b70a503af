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
  timeZone?: string;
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
