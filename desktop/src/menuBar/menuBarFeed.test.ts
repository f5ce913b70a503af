// The status-bar item's feed: owner, merges, the chain of pushes, and the refresher
// against a loopback stand-in for the calendar service.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeFeed, timed } from '../testing';
import { startFeedServer, type FeedServer } from '../testing';
import type { FeedEvent } from '../calendar/feed';
import {
  MENU_BAR_REFRESH_EVENT,
  clearMenuBar,
  mergeMenuBarFeed,
  setMenuBarOwner,
  startMenuBarRefresher,
} from './menuBarFeed';
import { deferred, installRecordingBridge } from '../testing';
import type { MenuBarEvent } from '../native';

const HOUR = 3_600_000;
const iso = (ms: number) => new Date(ms).toISOString();
const upcoming = (title: string, extra: Partial<FeedEvent> = {}) =>
  timed(iso(Date.now() + HOUR), iso(Date.now() + 2 * HOUR), { title, ...extra });

/** A feed whose range covers the coming days, so it is the truth for the events above. */
function feedOf(events: FeedEvent[], errors: string[] = []) {
  const day = (offset: number) => iso(Date.now() + offset * 86_400_000).slice(0, 10);
  return makeFeed({ events, errors, range: { from: day(-1), to: day(8) } });
}

function titlesSent(bridge: ReturnType<typeof installRecordingBridge>): string[][] {
  return bridge.argsOf('sync_menu_bar').map((args) => (args?.events as MenuBarEvent[]).map((event) => event.title));
}

let user = 0;
const nextUser = () => `user-${++user}`;

describe('pushes', () => {
  it('merges the owner’s feeds and pushes after each, also after a refused feed', async () => {
    const bridge = installRecordingBridge();
    const owner = nextUser();
    await setMenuBarOwner(owner);
    await mergeMenuBarFeed(owner, feedOf([upcoming('Standup')]));
    await mergeMenuBarFeed(owner, feedOf([upcoming('Replaced')], ['Work calendar could not be read.']));
    await mergeMenuBarFeed('someone-else', feedOf([upcoming('Not mine')]));
    await mergeMenuBarFeed(owner, feedOf([upcoming('Retro')]));
    expect(titlesSent(bridge)).toEqual([[], ['Standup'], ['Standup'], ['Retro']]);
  });

  it('drops pushes queued for an earlier owner, so a switch empties the item first', async () => {
    const held = deferred();
    const bridge = installRecordingBridge((command) => (command === 'sync_menu_bar' && held ? held.promise : null));
    const first = nextUser();
    const pending = [setMenuBarOwner(first)];
    await vi.waitFor(() => expect(bridge.calls).toHaveLength(1));
    pending.push(mergeMenuBarFeed(first, feedOf([upcoming('Old user’s meeting')])));
    pending.push(setMenuBarOwner(nextUser()));
    held.resolve(null);
    await Promise.all(pending);
    expect(titlesSent(bridge)).toEqual([[], []]);
  });

  it('keeps going after the native side refuses a list', async () => {
    let refuse = true;
    const bridge = installRecordingBridge(() => {
      if (refuse) throw new Error('Invalid menu bar events');
      return null;
    });
    const owner = nextUser();
    await expect(setMenuBarOwner(owner)).resolves.toBeUndefined();
    refuse = false;
    await mergeMenuBarFeed(owner, feedOf([upcoming('Recovered')]));
    expect(titlesSent(bridge).at(-1)).toEqual(['Recovered']);
  });

  it('refuses merges outside the shell and clears on sign-out', async () => {
    const owner = nextUser();
    await setMenuBarOwner(owner);
    await mergeMenuBarFeed(owner, feedOf([upcoming('Seen in a browser')]));
    const bridge = installRecordingBridge();
    await mergeMenuBarFeed(owner, feedOf([], ['refused']));
    await mergeMenuBarFeed(owner, feedOf([upcoming('Lunch')]));
    await clearMenuBar();
    await mergeMenuBarFeed(owner, feedOf([upcoming('After sign-out')]));
    expect(titlesSent(bridge)).toEqual([[], ['Lunch'], [], []]);
  });
});

describe('startMenuBarRefresher', () => {
  let server: FeedServer;
  const request = (path: string, init?: RequestInit) => fetch(new URL(path, server.origin), init);
  const todayText = () => {
    const now = new Date();
    const pad = (n: number) => String(n).padStart(2, '0');
    return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  };

  /**
   * Fires a trigger until the next request reaches the server: a trigger that
   * lands while the previous answer is still being read is dropped by design.
   */
  async function requestAfter(fire: () => void) {
    const count = server.received.length;
    await vi.waitFor(() => {
      if (server.received.length === count) fire();
      expect(server.received.length).toBe(count + 1);
    });
    return server.nextRequest();
  }

  beforeEach(async () => {
    server = await startFeedServer();
  });
  afterEach(async () => {
    await server.close();
  });

  it('loads today’s feed at start and on focus, online and the native refresh, one at a time', async () => {
    const bridge = installRecordingBridge();
    const owner = nextUser();
    await setMenuBarOwner(owner);
    const stop = startMenuBarRefresher(owner, request);

    const first = await server.nextRequest();
    expect(first.url.pathname + first.url.search).toBe(`/api/google/events?date=${todayText()}`);
    window.dispatchEvent(new Event('focus')); // dropped: a request is in flight
    first.respond(200, feedOf([upcoming('Planning')]));
    await vi.waitFor(() => expect(titlesSent(bridge).at(-1)).toEqual(['Planning']));

    (await requestAfter(() => bridge.emit(MENU_BAR_REFRESH_EVENT, null))).respond(500, { error: 'Unavailable' });
    (await requestAfter(() => window.dispatchEvent(new Event('online')))).respond(200, 'not json');
    (await requestAfter(() => window.dispatchEvent(new Event('focus')))).respond(200, feedOf([upcoming('Focus')]));
    await vi.waitFor(() => expect(titlesSent(bridge).at(-1)).toEqual(['Focus']));

    expect(server.received).toHaveLength(4);
    // A failed or unreadable answer pushes nothing.
    expect(titlesSent(bridge)).toEqual([[], ['Planning'], ['Focus']]);
    stop();
  });

  it('stops: aborts the request in flight and hears no more triggers', async () => {
    const bridge = installRecordingBridge();
    const owner = nextUser();
    await setMenuBarOwner(owner);
    const stop = startMenuBarRefresher(owner, request);
    const inFlight = await server.nextRequest();
    stop();
    await vi.waitFor(() => expect(inFlight.open).toBe(false));
    expect(bridge.listeners(MENU_BAR_REFRESH_EVENT)).toBe(0);
    window.dispatchEvent(new Event('focus'));
    bridge.emit(MENU_BAR_REFRESH_EVENT, null);

    const again = startMenuBarRefresher(owner, request);
    (await server.nextRequest()).respond(200, feedOf([]));
    expect(server.received).toHaveLength(2);
    again();
  });

  it('drops an answer that arrives after the owner changed, and starts nothing for another user', async () => {
    const bridge = installRecordingBridge();
    const owner = nextUser();
    await setMenuBarOwner(owner);
    expect(startMenuBarRefresher('not-the-owner', request)).toBeTypeOf('function');
    const stop = startMenuBarRefresher(owner, request);
    const inFlight = await server.nextRequest();
    await setMenuBarOwner(nextUser());
    inFlight.respond(200, feedOf([upcoming('Too late')]));
    bridge.emit(MENU_BAR_REFRESH_EVENT, null); // the refresher belongs to the old generation
    await clearMenuBar();
    expect(server.received).toHaveLength(1);
    expect(titlesSent(bridge).flat()).toEqual([]);
    stop();
  });
});
