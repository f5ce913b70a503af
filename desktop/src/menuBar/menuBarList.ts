// What the status-bar item may know of the calendar: the merge of each feed
// into the events seen so far, and the list of records sent to the native
// side. Pure functions; the module state lives in menuBarFeed.ts.
import type { CalendarFeed, FeedEvent } from '../calendar/feed';
import type { MenuBarEvent } from '../native';

/** Google's event colours by colour id; they win over the event's own colour. */
export const GOOGLE_EVENT_COLORS: Readonly<Record<string, string>> = {
  '1': '#7986cb',
  '2': '#33b679',
  '3': '#8e24aa',
  '4': '#e67c73',
  '5': '#f6c026',
  '6': '#f5511d',
  '7': '#039be5',
  '8': '#616161',
  '9': '#3f51b5',
  '10': '#0b8043',
  '11': '#d50000',
};
export const DEFAULT_MENU_BAR_COLOR = '#82a18a';

/** Events further ahead than this are of no use to an item that looks 12 hours ahead. */
export const MENU_BAR_HORIZON_MS = 691_200_000;
export const MENU_BAR_TITLE_UNITS = 1000;
export const MENU_BAR_MAX_EVENTS = 10_000;
/** The native side refuses the whole list when one colour is longer than this (UTF-8 bytes). */
const NATIVE_COLOR_BYTES = 32;

const utf8 = new TextEncoder();

function instant(time: FeedEvent['start'] | undefined): number {
  const text = time?.dateTime ?? time?.date;
  return typeof text === 'string' ? Date.parse(text) : Number.NaN;
}

function dayStart(date: unknown): number {
  return typeof date === 'string' ? Date.parse(`${date}T00:00:00Z`) : Number.NaN;
}

/** Whether a feed can be merged at all: a whole, error-free document. */
export function isMergeableFeed(feed: CalendarFeed | null | undefined): feed is CalendarFeed {
  return (
    typeof feed === 'object' &&
    feed !== null &&
    typeof feed.range === 'object' &&
    feed.range !== null &&
    Array.isArray(feed.errors) &&
    feed.errors.length === 0 &&
    Array.isArray(feed.accounts) &&
    Array.isArray(feed.events)
  );
}

/**
 * Merges a feed into the events by id. The feed is the truth for every event
 * its range covers and for the set of accounts; everything else stays. Answers
 * false, leaving the map untouched, when the feed cannot be trusted.
 */
export function mergeMenuBarEvents(events: Map<string, FeedEvent>, feed: CalendarFeed): boolean {
  if (!isMergeableFeed(feed)) return false;
  const from = dayStart(feed.range.from);
  const to = dayStart(feed.range.to);
  if (Number.isNaN(from) || Number.isNaN(to) || to <= from) return false;
  const accounts = new Set(feed.accounts.map((account) => account?.id));
  for (const [id, event] of events) {
    // Unparseable times compare false both ways, so such an event stays unless its account went.
    if (!accounts.has(event.accountId) || (instant(event.start) < to && instant(event.end) > from)) {
      events.delete(id);
    }
  }
  for (const event of feed.events) {
    if (typeof event?.id === 'string') events.set(event.id, event);
  }
  return true;
}

function declined(event: FeedEvent): boolean {
  if (!Array.isArray(event.guestDetails)) return false;
  return event.guestDetails.some((guest) => {
    const entry = guest as { self?: unknown; responseStatus?: unknown } | null;
    return entry?.self === true && entry.responseStatus === 'declined';
  });
}

/** The first `units` UTF-16 code units, never ending in half of a surrogate pair. */
function truncateUnits(text: string, units: number): string {
  if (text.length <= units) return text;
  const cut = text.slice(0, units);
  const last = cut.charCodeAt(cut.length - 1);
  // A lone high surrogate is not valid UTF-8 once encoded, and the native JSON
  // decoder would refuse the whole list because of it.
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

export function menuBarColor(event: FeedEvent): string {
  const fromId =
    event.colorId === undefined || event.colorId === null ? undefined : GOOGLE_EVENT_COLORS[String(event.colorId)];
  if (fromId) return fromId;
  const own = event.color;
  if (typeof own === 'string' && own !== '' && utf8.encode(own).length <= NATIVE_COLOR_BYTES) return own;
  return DEFAULT_MENU_BAR_COLOR;
}

/**
 * The timed events the status-bar item may show at `now` (milliseconds), sorted
 * by start and then id. Every record keeps within the native side's limits, so
 * one odd event never costs the whole list.
 */
export function menuBarList(events: Iterable<FeedEvent>, now: number): MenuBarEvent[] {
  const list: MenuBarEvent[] = [];
  for (const event of events) {
    const startText = event.start?.dateTime;
    const endText = event.end?.dateTime;
    if (typeof startText !== 'string' || typeof endText !== 'string') continue;
    if (declined(event)) continue;
    const start = Date.parse(startText);
    const end = Date.parse(endText);
    if (Number.isNaN(start) || Number.isNaN(end)) continue;
    if (end <= start || end <= now || start > now + MENU_BAR_HORIZON_MS) continue;
    const startSeconds = Math.floor(start / 1000);
    const endSeconds = Math.floor(end / 1000);
    // Both ends inside one second round to the same value, which the native side refuses.
    if (endSeconds <= startSeconds) continue;
    list.push({
      id: event.id,
      title: truncateUnits(typeof event.title === 'string' ? event.title : '', MENU_BAR_TITLE_UNITS),
      start: startSeconds,
      end: endSeconds,
      color: menuBarColor(event),
    });
  }
  list.sort((a, b) => a.start - b.start || a.id.localeCompare(b.id));
  return list.slice(0, MENU_BAR_MAX_EVENTS);
}
