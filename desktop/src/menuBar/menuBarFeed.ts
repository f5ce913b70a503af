// Whose events the status-bar item shows, and the pushes of its list to the
// native side. Pushes are chained so they arrive in order, and a push started
// for an earlier owner is dropped, so a slow push for the previous user never
// lands after a switch or a sign-out.
import type { CalendarFeed, FeedEvent } from '../calendar/feed';
import { deviceZone } from '../calendar/pickers';
import { toWallTime } from '../calendar/time';
import { menuBarList, mergeMenuBarEvents } from './menuBarList';
import type { ServiceRequest } from '../lib';
import { invoke, isDesktopShell, listen } from '../native';

export const MENU_BAR_REFRESH_EVENT = 'menu-bar-refresh';

let owner = '';
let generation = 0;
const events = new Map<string, FeedEvent>();
let chain: Promise<unknown> = Promise.resolve();

/** Builds the list as the map stands now and sends it once the previous push has settled. */
function push(): Promise<void> {
  const captured = generation;
  const list = menuBarList(events.values(), Date.now());
  chain = chain
    .catch(() => {})
    .then(() => (captured === generation ? invoke('sync_menu_bar', { events: list }) : undefined));
  // The item only mirrors state: a refused push leaves its last list in place.
  return chain.then(
    () => {},
    () => {},
  );
}

export function menuBarOwner(): string {
  return owner;
}

/** A new owner empties the item until that user's first feed arrives. */
export function setMenuBarOwner(userId: string): Promise<void> {
  if (userId === owner) return Promise.resolve();
  owner = userId;
  generation += 1;
  events.clear();
  return push();
}

export function clearMenuBar(): Promise<void> {
  void setMenuBarOwner('');
  return push();
}

/**
 * Merges a feed the calendar applied (cached or fresh) for `userId` and pushes
 * the list, also when the feed was refused. Feeds of anyone but the owner are ignored.
 */
export function mergeMenuBarFeed(userId: string, feed: CalendarFeed): Promise<void> {
  if (userId !== owner) return Promise.resolve();
  if (isDesktopShell()) mergeMenuBarEvents(events, feed);
  return push();
}

/**
 * Keeps the owner's list current between calendar loads: once at start, then
 * on window focus, when the network returns and when the native item asks.
 * Answers the stop function. At most one request runs; triggers meanwhile are dropped.
 */
export function startMenuBarRefresher(userId: string, request: ServiceRequest, target: Window = window): () => void {
  if (!isDesktopShell() || userId !== owner) return () => {};
  const captured = generation;
  let stopped = false;
  let inFlight: AbortController | null = null;
  const current = () => !stopped && captured === generation;

  const refresh = async () => {
    if (!current() || inFlight) return;
    const controller = new AbortController();
    inFlight = controller;
    try {
      const today = toWallTime(new Date().toISOString(), deviceZone()).date;
      const response = await request(`/api/google/events?date=${today}`, { signal: controller.signal });
      if (!response.ok || !current()) return;
      const feed = (await response.json()) as CalendarFeed;
      if (current()) await mergeMenuBarFeed(userId, feed);
    } catch {
      // A refresh that fails changes nothing; the item keeps counting down its last list.
    } finally {
      if (inFlight === controller) inFlight = null;
    }
  };
  const onTrigger = () => void refresh();

  target.addEventListener('focus', onTrigger);
  target.addEventListener('online', onTrigger);
  const unlisten = listen(MENU_BAR_REFRESH_EVENT, onTrigger);
  void refresh();

  return () => {
    if (stopped) return;
    stopped = true;
    inFlight?.abort();
    inFlight = null;
    target.removeEventListener('focus', onTrigger);
    target.removeEventListener('online', onTrigger);
    unlisten();
  };
}
