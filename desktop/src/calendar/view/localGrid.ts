// The grid's own changes between two feeds: a move, a resize, a saved or a
// deleted event shows at once and stays until the next feed replaces the
// events (a successful change reloads the feed right away).
import type { EventDraft } from '../editor';
import type { FeedCalendar, GridEvent } from '../feed';

/** The grid copy of a saved draft, carrying the members a feed event would. */
export function gridEventFromDraft(draft: EventDraft, calendars: readonly FeedCalendar[], zone: string): GridEvent {
  const source = draft.source ?? { accountId: '', calendarId: '', eventId: '' };
  const calendar = calendars.find((c) => c.id === source.calendarId && c.accountId === source.accountId);
  return {
    ...draft,
    accountId: source.accountId,
    calendarId: source.calendarId,
    googleEventId: source.eventId,
    calendarName: calendar?.name ?? '',
    timeZone: draft.timeZone ?? zone,
    source,
  } as GridEvent;
}

/** Local changes on top of one feed's grid events; `base` tells which feed. */
export interface LocalGrid {
  base: readonly GridEvent[];
  events: GridEvent[];
}

/** The events to draw: the local changes while they belong to the feed shown. */
export function shownGridEvents(feedEvents: readonly GridEvent[], local: LocalGrid | null): readonly GridEvent[] {
  return local && local.base === feedEvents ? local.events : feedEvents;
}

/** Removes the event with `oldId` and adds `event` (when given) on top of what is shown now. */
export function replaceEvent(
  feedEvents: readonly GridEvent[],
  local: LocalGrid | null,
  oldId: string,
  event: GridEvent | null,
): LocalGrid {
  const kept = shownGridEvents(feedEvents, local).filter((shown) => shown.id !== oldId && shown.id !== event?.id);
  return { base: feedEvents, events: event ? [...kept, event] : kept };
}
