// Turns an event as the grid or the editor holds it into the body of a change
// request. Pure: the device zone is an argument, never read here.
import type { PaletteColor } from '../feed';
import { addDays, wallTimeInstant } from '../time';
import type { ChangeAction, ChangeableEvent, EventChangeRequest } from './types';

export const COLOR_IDS: Record<PaletteColor, string> = {
  blue: '1',
  green: '2',
  violet: '3',
  amber: '5',
  coral: '11',
};

/**
 * Throws the daylight-saving error of `fromWallTime` for a wall time that does
 * not exist, and the platform's RangeError for a zone it does not know.
 */
export function buildEventChangeRequest(
  action: ChangeAction,
  event: ChangeableEvent,
  deviceZone: string,
): EventChangeRequest {
  // The wall times are read in the zone they were computed in; the request
  // names the event's own zone, which the service keeps (another zone there
  // means "the user moved the event to that zone").
  const zone = event.timeZone || deviceZone;
  const ownZone = event.eventTimeZone || zone;
  const allDay = event.allDay === true;
  // An all-day request always describes exactly one day, whatever the
  // minutes of its placeholder say. A timed end or start the change left
  // alone goes back as the very instant it was loaded with.
  const start = allDay ? event.date : wallTimeInstant(event.date, event.start, zone, event.loadedStart);
  const end = allDay ? addDays(event.date, 1) : wallTimeInstant(event.date, event.end, zone, event.loadedEnd);

  const body: EventChangeRequest = {
    action,
    ...(event.source
      ? { accountId: event.source.accountId, calendarId: event.source.calendarId, eventId: event.source.eventId }
      : {}),
    title: event.title,
    start,
    end,
    allDay,
    requestId: event.id,
    timeZone: ownZone,
    colorId: COLOR_IDS[event.color],
  };
  // Only the reminder distinguishes "no value" (null) from "not set" (absent);
  // every other member is simply left out when unset.
  if (event.location !== undefined) body.location = event.location;
  if (event.description !== undefined) body.description = event.description;
  if (event.attendees !== undefined) body.attendees = event.attendees;
  if ('reminderMinutes' in event && event.reminderMinutes !== undefined) body.reminderMinutes = event.reminderMinutes;
  if (event.recurrence !== undefined) body.recurrence = event.recurrence;
  if (event.etag !== undefined) body.etag = event.etag;
  if (event.recurrenceRules !== undefined) body.recurrenceRules = event.recurrenceRules;
  if (event.recurrenceScope !== undefined) body.recurrenceScope = event.recurrenceScope;
  if (event.attachments !== undefined) body.attachments = event.attachments;
  if (event.meet !== undefined) body.meet = event.meet;
  if (event.guestsCanModify !== undefined) body.guestsCanModify = event.guestsCanModify;
  if (event.guestsCanInviteOthers !== undefined) body.guestsCanInviteOthers = event.guestsCanInviteOthers;
  if (event.guestsCanSeeOtherGuests !== undefined) body.guestsCanSeeOtherGuests = event.guestsCanSeeOtherGuests;
  if (event.visibility !== undefined) body.visibility = event.visibility;
  if (event.transparency !== undefined) body.transparency = event.transparency;
  return orderMembers(body);
}

// The request's members in the order the service documents them; JSON keeps
// insertion order, so this is what goes on the wire.
const MEMBER_ORDER: (keyof EventChangeRequest)[] = [
  'action',
  'accountId',
  'calendarId',
  'eventId',
  'title',
  'start',
  'end',
  'allDay',
  'location',
  'description',
  'attendees',
  'reminderMinutes',
  'recurrence',
  'requestId',
  'etag',
  'recurrenceRules',
  'recurrenceScope',
  'timeZone',
  'attachments',
  'meet',
  'guestsCanModify',
  'guestsCanInviteOthers',
  'guestsCanSeeOtherGuests',
  'visibility',
  'transparency',
  'colorId',
];

function orderMembers(body: EventChangeRequest): EventChangeRequest {
  const ordered: Record<string, unknown> = {};
  for (const name of MEMBER_ORDER) if (name in body) ordered[name] = body[name];
  return ordered as unknown as EventChangeRequest;
}
