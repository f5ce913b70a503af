// The loader against a real HTTP server on loopback, reached through the real
// service client with a stored session, so paths, headers, aborts and network
// failures are the platform's own.
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createIdentityClient, type IdentityClient } from '../../account';
import { SESSION_EXPIRED_MESSAGE, createServiceClient } from '../../lib';
import { storeSession } from '../../testing';
import { FeedLoader, type FeedInputs, type FeedLoaderState } from './feedLoader';
import { makeFeed, timed } from '../../testing';
import { startFeedServer, type FeedServer, type ReceivedRequest } from '../../testing';
import { SNAPSHOT_PREFIX, readSnapshot, writeSnapshot } from './snapshot';
import type { CalendarFeed, FeedTransport } from './types';

const USER = 'user-1';
const KEY = SNAPSHOT_PREFIX + USER;
const IDENTITY = { identityOrigin: 'http://127.0.0.1:9', publishableKey: 'sb_publishable_test' };
/** Nothing listens on the discard port: requests there fail as the network does. */
const UNREACHABLE_ORIGIN = 'http://127.0.0.1:9';

const NOVEMBER = makeFeed({
  range: { from: '2026-10-26', to: '2026-12-07' },
  events: [timed('2026-11-02T09:00:00Z', '2026-11-02T10:00:00Z', { title: 'November' })],
});

let server: FeedServer;
// One identity client for the file: it reads the stored session on every call,
// so each test signs in (or not) through local storage alone.
let auth: IdentityClient | null = null;
let clock: number;
let hidden: boolean;

beforeEach(async () => {
  server = await startFeedServer();
  clock = Date.parse('2026-10-14T12:00:00Z');
  hidden = false;
});

afterEach(async () => {
  await server.close();
});

afterAll(async () => {
  await auth?.stopAutoRefresh();
});

interface Harness {
  loader: FeedLoader;
  transport: FeedTransport;
  handed: { feed: CalendarFeed; cached: boolean | undefined }[];
  inputs: FeedInputs;
  show: (patch: Partial<FeedInputs>) => void;
}

function transportTo(
  origin: string,
  refreshKey?: number,
  signedIn = true,
): FeedTransport & { handed: Harness['handed'] } {
  if (signedIn) storeSession('token-feed');
  auth ??= createIdentityClient(IDENTITY)!;
  const handed: Harness['handed'] = [];
  return {
    request: createServiceClient({ auth, origin }),
    ...(refreshKey === undefined ? {} : { refreshKey }),
    onFeed: (feed, details) => {
      handed.push({ feed, cached: details?.cached });
    },
    handed,
  };
}

function harness(
  { origin = server.origin, date = '2026-10-14', refreshKey, signedIn = true } = {} as {
    origin?: string;
    date?: string;
    refreshKey?: number;
    signedIn?: boolean;
  },
): Harness {
  const transport = transportTo(origin, refreshKey, signedIn);
  const inputs: FeedInputs = { transport, cacheKey: USER, selectedDate: date, zone: 'UTC' };
  const loader = new FeedLoader({ ...inputs, initialDate: date, now: () => clock, isHidden: () => hidden });
  const h: Harness = {
    loader,
    transport,
    handed: transport.handed,
    inputs,
    show: (patch) => {
      h.inputs = { ...h.inputs, ...patch };
      loader.update(h.inputs);
    },
  };
  return h;
}

/** Resolves once no feed request is in flight. */
function settled(loader: FeedLoader): Promise<FeedLoaderState> {
  return new Promise((resolve) => {
    const check = () => {
      if (loader.getState().loading) return;
      stop();
      resolve(loader.getState());
    };
    const stop = loader.subscribe(check);
    check();
  });
}

async function answer(loader: FeedLoader, status: number, body: unknown): Promise<ReceivedRequest> {
  const request = await server.nextRequest();
  request.respond(status, body);
  await settled(loader);
  return request;
}

describe('first display', () => {
  it('paints the snapshot at once, hands it on as cached, then applies the service’s feed', async () => {
    writeSnapshot(
      USER,
      makeFeed({ events: [timed('2026-10-14T08:00:00Z', '2026-10-14T09:00:00Z', { title: 'Saved' })] }),
      { now: () => clock },
    );
    const { loader, show, handed, inputs } = harness();

    expect(loader.getState()).toMatchObject({
      hasFeed: true,
      status: '',
      gridEvents: [{ title: 'Saved', start: 480 }],
    });
    expect(handed).toEqual([]);

    show({});
    expect(handed.map((h) => h.cached)).toEqual([true]);
    expect(loader.getState()).toMatchObject({ loading: true, status: '' });

    const fresh = makeFeed({
      events: [timed('2026-10-14T13:00:00Z', '2026-10-14T14:00:00Z', { title: 'Fresh', etag: '"1"' })],
    });
    const request = await answer(loader, 200, fresh);
    expect(request.url.pathname + request.url.search).toBe(
      '/api/google/events?date=2026-10-14&refresh=0&desktopRefresh=0&overview=extended',
    );
    expect(request.authorization).toBe('Bearer token-feed');
    expect(loader.getState()).toMatchObject({
      status: '',
      gridEvents: [{ title: 'Fresh', etag: '"1"' }],
      loadedRange: { from: '2026-09-28', to: '2026-11-09', version: '0:0' },
    });
    expect(handed.map((h) => h.cached)).toEqual([true, false]);
    expect(readSnapshot(USER, inputs.selectedDate, { now: () => clock })?.events[0]?.title).toBe('Fresh');
  });

  it('says it is loading when nothing is shown, and finds a snapshot for the selected date when the initial one had none', async () => {
    const empty = harness();
    empty.show({});
    expect(empty.loader.getState()).toMatchObject({ hasFeed: false, status: 'Loading calendars…' });
    await answer(empty.loader, 200, makeFeed());
    empty.loader.dispose();

    // Stored for November; created for October, shown first on a November date.
    writeSnapshot(USER, NOVEMBER, { now: () => clock });
    const late = harness({ date: '2026-10-14' });
    expect(late.loader.getState().hasFeed).toBe(false);
    late.show({ selectedDate: '2026-11-02' });
    expect(late.handed).toEqual([{ feed: expect.objectContaining({ range: NOVEMBER.range }), cached: true }]);
    expect(late.loader.getState()).toMatchObject({ hasFeed: true, status: '' });
    const request = await answer(late.loader, 200, NOVEMBER);
    expect(request.url.searchParams.get('date')).toBe('2026-11-02');
  });
});

describe('load decision', () => {
  it('moves within the loaded month grid without asking, and asks for a month outside it', async () => {
    const { loader, show } = harness();
    show({});
    await answer(loader, 200, makeFeed());

    show({ selectedDate: '2026-10-21' });
    expect(loader.getState().loading).toBe(false);

    show({ selectedDate: '2026-11-02' });
    expect(loader.getState().loading).toBe(true);
    const request = await answer(loader, 200, NOVEMBER);
    expect(request.url.searchParams.get('date')).toBe('2026-11-02');
    expect(server.received).toHaveLength(2);
    expect(loader.getState().gridEvents.map((e) => e.title)).toEqual(['November']);
  });

  it('aborts a superseded request, and its late outcome changes nothing', async () => {
    const { loader, show } = harness();
    show({});
    const first = await server.nextRequest();
    show({ selectedDate: '2026-11-02' });
    const second = await server.nextRequest();
    await vi.waitFor(() => expect(first.open).toBe(false));
    // The aborted read's rejection is not a failure to report.
    expect(loader.getState().status).toBe('Loading calendars…');
    second.respond(200, NOVEMBER);
    await settled(loader);
    first.respond(
      200,
      makeFeed({ events: [timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', { title: 'Stale' })] }),
    );

    // A reload after the stale answer proves the loader saw it go by and kept the newer feed.
    loader.reload();
    await answer(loader, 200, NOVEMBER);
    expect(first.open).toBe(false);
    expect(loader.getState().gridEvents.map((e) => e.title)).toEqual(['November']);
    expect(loader.getState().status).toBe('');
  });

  it('converts the shown feed again for a new zone without asking', async () => {
    const { loader, show } = harness();
    show({});
    await answer(loader, 200, makeFeed());
    show({ zone: 'Asia/Kolkata' });
    expect(loader.getState().loading).toBe(false);
    expect(loader.getState().gridEvents).toMatchObject([{ start: 870, end: 930, timeZone: 'Asia/Kolkata' }]);
  });

  it('drops the snapshot when the refresh key changes, even if the next request fails', async () => {
    const { loader, show, transport } = harness({ refreshKey: 2 });
    show({});
    await answer(loader, 200, makeFeed());
    expect(localStorage.getItem(KEY)).not.toBeNull();

    show({ transport: { ...transport, refreshKey: 3 } });
    const request = await answer(loader, 500, { error: 'Down.' });
    expect(request.url.searchParams.get('desktopRefresh')).toBe('3');
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(loader.getState().loadedRange?.version).toBe('0:2');
  });
});

describe('answers', () => {
  it.each([
    [
      'a non-success status',
      503,
      { error: 'Not this text.' },
      'Calendar connections are not ready. Check your account setup.',
    ],
    ['a body that is not a feed', 200, { accounts: 'none' }, 'Could not load your calendars.'],
  ])('%s keeps the shown feed and explains', async (_case, status, body, text) => {
    writeSnapshot(USER, makeFeed(), { now: () => clock });
    const { loader, show } = harness();
    show({});
    await answer(loader, status, body);
    expect(loader.getState()).toMatchObject({
      hasFeed: true,
      status: `Saved events are shown. ${text}`,
      loadedRange: null,
    });

    localStorage.clear();
    const bare = harness();
    bare.show({});
    await answer(bare.loader, status, body);
    expect(bare.loader.getState()).toMatchObject({ hasFeed: false, status: text });
  });

  it('reports an unreachable service and a missing session in its own words', async () => {
    writeSnapshot(USER, makeFeed(), { now: () => clock });
    const offline = harness({ origin: UNREACHABLE_ORIGIN });
    offline.show({});
    expect(await settled(offline.loader)).toMatchObject({
      hasFeed: true,
      status: 'Saved events are shown. Could not reach calendars. Retrying when Plumdial regains focus.',
    });

    localStorage.clear();
    const signedOut = harness({ signedIn: false });
    signedOut.show({});
    expect(await settled(signedOut.loader)).toMatchObject({ hasFeed: false, status: SESSION_EXPIRED_MESSAGE });
    expect(server.received).toHaveLength(0);
  });

  it('shows a feed with errors but neither stores it nor counts its range as loaded', async () => {
    writeSnapshot(USER, makeFeed(), { now: () => clock });
    const stored = localStorage.getItem(KEY);
    const { loader, show, handed } = harness();
    show({});
    const partial = makeFeed({
      errors: ['Your Work calendar could not be read.', 'Second'],
      events: [timed('2026-10-14T15:00:00Z', '2026-10-14T16:00:00Z', { title: 'Partial' })],
    });
    await answer(loader, 200, partial);
    expect(loader.getState()).toMatchObject({ status: 'Your Work calendar could not be read.', loadedRange: null });
    expect(loader.getState().gridEvents.map((e) => e.title)).toEqual(['Partial']);
    expect(handed.at(-1)).toEqual({ feed: partial, cached: false });
    expect(localStorage.getItem(KEY)).toBe(stored);

    // Without a loaded range, even a date in the same month asks again.
    show({ selectedDate: '2026-10-15' });
    expect(loader.getState().loading).toBe(true);
  });

  it('asks to connect a calendar when the feed has no account, and forgets the snapshot', async () => {
    writeSnapshot(USER, makeFeed(), { now: () => clock });
    const { loader, show } = harness();
    show({});
    await answer(loader, 200, makeFeed({ accounts: [], calendars: [], events: [] }));
    expect(loader.getState()).toMatchObject({
      status: 'Connect Google or Apple Calendar to bring in your calendars.',
      accounts: [],
      loadedRange: { version: '0:0' },
    });
    expect(localStorage.getItem(KEY)).toBeNull();
  });
});

describe('refresh trigger check', () => {
  it('reloads only when visible, idle and 30 seconds past the last load', async () => {
    const { loader, show } = harness();
    show({});
    loader.refresh(); // in flight
    await answer(loader, 200, makeFeed());
    expect(loader.getState().reloadCounter).toBe(0);

    clock += 10_000;
    loader.refresh();
    loader.refresh();
    clock += 25_000;
    hidden = true;
    loader.refresh();
    expect(loader.getState()).toMatchObject({ reloadCounter: 0, loading: false });

    hidden = false;
    loader.refresh();
    loader.refresh(); // the first one's request is in flight
    expect(loader.getState()).toMatchObject({ reloadCounter: 1, loading: true });
    const request = await answer(loader, 200, makeFeed());
    expect(request.url.searchParams.get('refresh')).toBe('1');
    expect(loader.getState().loadedRange?.version).toBe('1:0');
    expect(server.received).toHaveLength(2);
  });
});

describe('account removal', () => {
  it('takes the account out of what is shown and stored, then reloads', async () => {
    const feed = makeFeed({
      accounts: [
        { id: 'acc-1', email: 'ada@example.com' },
        { id: 'apple:2', email: 'ada@icloud.com' },
      ],
      calendars: [
        { id: 'cal-1', name: 'Work', accountId: 'acc-1' },
        { id: 'home', name: 'Home', accountId: 'apple:2' },
      ],
      events: [
        timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', { title: 'Work' }),
        timed('2026-10-14T11:00:00Z', '2026-10-14T12:00:00Z', {
          title: 'Home',
          accountId: 'apple:2',
          calendarId: 'home',
        }),
      ],
    });
    const { loader, show, handed } = harness();
    show({});
    await answer(loader, 200, feed);

    loader.removeAccount('acc-1');
    expect(loader.getState()).toMatchObject({ reloadCounter: 1, loading: true });
    expect(loader.getState().accounts.map((a) => a.id)).toEqual(['apple:2']);
    expect(loader.getState().calendars.map((c) => c.id)).toEqual(['home']);
    expect(loader.getState().gridEvents.map((e) => e.title)).toEqual(['Home']);
    expect(handed.at(-1)?.cached).toBe(false);
    expect(readSnapshot(USER, '2026-10-14', { now: () => clock })?.accounts.map((a) => a.id)).toEqual(['apple:2']);

    const request = await answer(loader, 200, makeFeed({ accounts: [], calendars: [], events: [] }));
    expect(request.url.searchParams.get('refresh')).toBe('1');
    expect(localStorage.getItem(KEY)).toBeNull();
  });
});
