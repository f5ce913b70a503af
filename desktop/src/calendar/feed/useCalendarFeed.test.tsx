// The hook in a rendered view, with the real service client and a loopback
// server: what the view sees, when focus reloads, and that nothing outlives it.
import { act, renderHook, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createIdentityClient, type IdentityClient } from '../../account';
import { createServiceClient } from '../../lib';
import { storeSession } from '../../testing';
import { makeFeed, timed } from '../../testing';
import { startFeedServer, type FeedServer } from '../../testing';
import { writeSnapshot } from './snapshot';
import type { CalendarFeed, FeedTransport } from './types';
import { useCalendarFeed, type CalendarFeedInputs } from './useCalendarFeed';

const START = Date.parse('2026-10-14T12:00:00Z');
let server: FeedServer;
let auth: IdentityClient | null = null;

beforeEach(async () => {
  server = await startFeedServer();
  // Only the clock is faked, so the 30-second floor can pass without waiting;
  // timers and the network stay real.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(START);
});

afterEach(async () => {
  vi.useRealTimers();
  await server.close();
});

afterAll(async () => {
  await auth?.stopAutoRefresh();
});

function transport(handed: { feed: CalendarFeed; cached?: boolean }[]): FeedTransport {
  storeSession('token-hook');
  auth ??= createIdentityClient({ identityOrigin: 'http://127.0.0.1:9', publishableKey: 'sb_publishable_test' })!;
  return {
    request: createServiceClient({ auth, origin: server.origin }),
    refreshKey: 0,
    onFeed: (feed, details) => {
      handed.push({ feed, cached: details?.cached });
    },
  };
}

describe('useCalendarFeed', () => {
  it('shows the snapshot, then the service’s feed, and reloads on focus once the floor has passed', async () => {
    writeSnapshot(
      'user-1',
      makeFeed({ events: [timed('2026-10-14T08:00:00Z', '2026-10-14T09:00:00Z', { title: 'Saved' })] }),
    );
    const handed: { feed: CalendarFeed; cached?: boolean }[] = [];
    const inputs: CalendarFeedInputs = {
      transport: transport(handed),
      cacheKey: 'user-1',
      initialDate: '2026-10-14',
      selectedDate: '2026-10-14',
      zone: 'UTC',
    };
    const { result, rerender } = renderHook((props: CalendarFeedInputs) => useCalendarFeed(props), {
      initialProps: inputs,
    });
    expect(result.current.gridEvents.map((e) => e.title)).toEqual(['Saved']);

    (await server.nextRequest()).respond(
      200,
      makeFeed({ events: [timed('2026-10-14T13:00:00Z', '2026-10-14T14:00:00Z', { title: 'Fresh' })] }),
    );
    await waitFor(() => expect(result.current.gridEvents.map((e) => e.title)).toEqual(['Fresh']));
    expect(handed.map((h) => h.cached)).toEqual([true, false]);

    // Re-rendering with equal inputs (a fresh but equal transport object) asks nothing.
    rerender({ ...inputs, transport: { ...inputs.transport! } });
    act(() => window.dispatchEvent(new Event('focus')));
    expect(result.current).toMatchObject({ loading: false, reloadCounter: 0 });

    vi.setSystemTime(START + 31_000);
    act(() => window.dispatchEvent(new Event('focus')));
    act(() => window.dispatchEvent(new Event('online')));
    expect(result.current).toMatchObject({ loading: true, reloadCounter: 1 });
    const reload = await server.nextRequest();
    expect(reload.url.searchParams.get('refresh')).toBe('1');
    reload.respond(200, makeFeed());
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(server.received).toHaveLength(2);
  });

  it('aborts its request and stops listening when the view goes away', async () => {
    const handed: { feed: CalendarFeed; cached?: boolean }[] = [];
    // The workspace keeps one transport per refresh key; a new request
    // function on every render would restart the load each time.
    const stable = transport(handed);
    const { result, unmount } = renderHook(() =>
      useCalendarFeed({
        transport: stable,
        cacheKey: 'user-1',
        initialDate: '2026-10-14',
        selectedDate: '2026-10-14',
        zone: 'UTC',
      }),
    );
    expect(result.current.status).toBe('Loading calendars…');
    const pending = await server.nextRequest();
    unmount();
    await vi.waitFor(() => expect(pending.open).toBe(false));

    vi.setSystemTime(START + 600_000);
    window.dispatchEvent(new Event('focus'));
    // A request the view would have made is visible at the server before this one.
    const probe = fetch(`${server.origin}/probe`);
    const next = await server.nextRequest();
    expect(next.url.pathname).toBe('/probe');
    next.respond(200, {});
    await probe;
    expect(handed).toEqual([]);
  });
});
