// The calendar view's feed data as one immutable value: every applied feed
// replaces it wholesale, so the grid, the all-day row and the account lists can
// never disagree about which feed they came from.
import { toGridEvents } from './grid';
import type { CalendarFeed, FeedAccount, FeedCalendar, FeedEvent, GridEvent } from './types';

export const LOADING_TEXT = 'Loading calendars…';
export const NO_ACCOUNT_TEXT = 'Connect Google or Apple Calendar to bring in your calendars.';
export const NOT_READY_TEXT = 'Calendar connections are not ready. Check your account setup.';
export const UNREACHABLE_TEXT = 'Could not reach calendars. Retrying when Plumdial regains focus.';
export const UNKNOWN_FAILURE_TEXT = 'Could not load your calendars.';
export const SAVED_EVENTS_PREFIX = 'Saved events are shown. ';

export interface FeedData {
  /** The last applied feed, or null before the first one. */
  feed: CalendarFeed | null;
  hasFeed: boolean;
  gridEvents: GridEvent[];
  /** Feed events that are not single-day timed events. */
  allDay: FeedEvent[];
  events: FeedEvent[];
  accounts: FeedAccount[];
  calendars: FeedCalendar[];
}

export const EMPTY_FEED_DATA: FeedData = {
  feed: null,
  hasFeed: false,
  gridEvents: [],
  allDay: [],
  events: [],
  accounts: [],
  calendars: [],
};

/** The shown data for a feed read in the calendar zone. */
export function showFeed(feed: CalendarFeed, zone: string): FeedData {
  const { grid, allDay } = toGridEvents(feed, zone);
  return {
    feed,
    hasFeed: true,
    gridEvents: grid,
    allDay,
    events: feed.events,
    accounts: feed.accounts,
    calendars: feed.calendars,
  };
}

/**
 * The calendar the service keeps on this device for every user ("local:<user id>") is the
 * user's own, not a connection: it can't be removed, and having it doesn't mean anything is connected.
 */
export function isLocalAccount(accountId: string): boolean {
  return accountId.startsWith('local:');
}

/** The accounts the user connected: Google, Apple or CalDAV, not the calendar every user has here. */
export function connectedAccounts(accounts: readonly FeedAccount[]): FeedAccount[] {
  return accounts.filter((account) => !isLocalAccount(account.id));
}

/**
 * The status line an applied feed leaves: its first error, or a nudge to connect an account while none
 * is connected (every user's own calendar is always there, so it doesn't count).
 */
export function feedStatus(feed: CalendarFeed): string {
  if (feed.errors.length > 0) return feed.errors[0]!;
  return connectedAccounts(feed.accounts).length === 0 ? NO_ACCOUNT_TEXT : '';
}

/** The shown data and status line of a feed made current. The caller hands the feed on to `onFeed`. */
export function applyFeed(feed: CalendarFeed, zone: string): { data: FeedData; status: string } {
  return { data: showFeed(feed, zone), status: feedStatus(feed) };
}

/** The same feed converted again, for a change of the calendar zone. */
export function reconvert(data: FeedData, zone: string): FeedData {
  return data.feed ? showFeed(data.feed, zone) : data;
}

/** The feed as it stands once an account is gone: its calendars and events go with it. */
export function withoutAccount(feed: CalendarFeed, accountId: string): CalendarFeed {
  return {
    ...feed,
    accounts: feed.accounts.filter((account) => account.id !== accountId),
    calendars: feed.calendars.filter((calendar) => calendar.accountId !== accountId),
    events: feed.events.filter((event) => event.accountId !== accountId),
  };
}

/** Wordings of a failed fetch: WebKit, Chromium, Firefox, Node. */
const NETWORK_FAILURES = new Set([
  'Load failed',
  'Failed to fetch',
  'NetworkError when attempting to fetch resource.',
  'fetch failed',
]);

/** The status line after a failed load; the shown data stays. */
export function failureStatus(error: unknown, hasFeed: boolean): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  const text = NETWORK_FAILURES.has(message) ? UNREACHABLE_TEXT : message || UNKNOWN_FAILURE_TEXT;
  return hasFeed ? SAVED_EVENTS_PREFIX + text : text;
}
