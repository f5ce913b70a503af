// Decides when the calendar view asks the service for its feed, and what an
// answer does to the shown data, the status line and the snapshot.
//
// Invariants:
// - at most one feed request is in flight; a newer decision aborts the older
//   one, and an aborted request's answer or failure changes nothing;
// - the shown data is replaced only by a whole feed, never patched;
// - a failure keeps whatever is shown and only rewrites the status line.
//
// The loader is plain TypeScript so it runs the same under React, in tests and
// anywhere else; `useCalendarFeed` binds it to a view.
import type { LocalDate } from '../time';
import {
  EMPTY_FEED_DATA,
  LOADING_TEXT,
  NOT_READY_TEXT,
  UNKNOWN_FAILURE_TEXT,
  applyFeed,
  failureStatus,
  reconvert,
  showFeed,
  withoutAccount,
  type FeedData,
} from './feedState';
import { feedCoversMonth } from './grid';
import { readSnapshot, removeSnapshot, writeSnapshot, type SnapshotEnv } from './snapshot';
import type { CalendarFeed, FeedTransport, LoadedRange } from './types';

/** The refresh trigger never reloads sooner than this after a successful load. */
export const REFRESH_FLOOR_MS = 30_000;

export interface FeedInputs {
  transport: FeedTransport | null;
  /** The signed-in user's id; snapshots are kept under it. */
  cacheKey: string | null;
  selectedDate: LocalDate;
  /** The calendar zone every wall time is read in. */
  zone: string;
}

export interface FeedLoaderOptions extends FeedInputs {
  /** The workspace's initial date, for the snapshot painted before anything else. */
  initialDate: LocalDate;
  now?: () => number;
  storage?: Storage | null;
  /** Whether the document is hidden; a hidden window is not refreshed. */
  isHidden?: () => boolean;
}

export interface FeedLoaderState extends FeedData {
  status: string;
  reloadCounter: number;
  loadedRange: LoadedRange | null;
  /** A feed request is in flight. */
  loading: boolean;
}

export interface ReloadOptions {
  /** Forget the loaded range, so the next decision asks even for a covered month. */
  forgetRange?: boolean;
  /** Remove the stored snapshot first (the calendars changed under it). */
  dropSnapshot?: boolean;
}

export function feedPath(date: LocalDate, reloadCounter: number, refreshKey: number): string {
  return (
    `/api/google/events?date=${encodeURIComponent(date)}` +
    `&refresh=${reloadCounter}&desktopRefresh=${refreshKey}&overview=extended`
  );
}

/** Enough of a feed's shape that drawing it cannot throw; members are checked where they are read. */
function isFeedShape(value: unknown): value is CalendarFeed {
  if (typeof value !== 'object' || value === null) return false;
  const feed = value as Record<string, unknown>;
  return (
    Array.isArray(feed.accounts) &&
    Array.isArray(feed.calendars) &&
    Array.isArray(feed.errors) &&
    feed.errors.every((error) => typeof error === 'string') &&
    Array.isArray(feed.events) &&
    feed.events.every(
      (event) =>
        typeof event === 'object' &&
        event !== null &&
        typeof event.start === 'object' &&
        event.start !== null &&
        typeof event.end === 'object' &&
        event.end !== null,
    )
  );
}

export class FeedLoader {
  private inputs: FeedInputs;
  private state: FeedLoaderState;
  private readonly listeners = new Set<() => void>();
  private readonly env: SnapshotEnv;
  private readonly now: () => number;
  private readonly isHidden: () => boolean;

  private started = false;
  /** The snapshot painted at creation, still to be handed to `onFeed`. */
  private initialSnapshot: CalendarFeed | null = null;
  private seenRefreshKey: number;
  private inFlight: AbortController | null = null;
  private lastLoadAt = 0;

  constructor(options: FeedLoaderOptions) {
    const { initialDate, now, storage, isHidden, ...inputs } = options;
    this.inputs = inputs;
    this.now = now ?? Date.now;
    this.env = { now: this.now, ...(storage !== undefined ? { storage } : {}) };
    this.isHidden = isHidden ?? (() => typeof document !== 'undefined' && document.hidden);
    // The key seen at creation is the baseline: only a later change means the
    // calendars changed under the stored snapshot.
    this.seenRefreshKey = inputs.transport?.refreshKey ?? 0;

    let data = EMPTY_FEED_DATA;
    if (inputs.transport && inputs.cacheKey) {
      this.initialSnapshot = readSnapshot(inputs.cacheKey, initialDate, this.env);
      // Painted at once; `onFeed` hears of it at the first decision.
      if (this.initialSnapshot) data = showFeed(this.initialSnapshot, inputs.zone);
    }
    this.state = { ...data, status: '', reloadCounter: 0, loadedRange: null, loading: false };
  }

  // ---- store interface (useSyncExternalStore) ----

  getState = (): FeedLoaderState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<FeedLoaderState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  // ---- inputs ----

  /**
   * Takes the view's current inputs. The first call is the first display; after
   * that a changed date, transport request, refresh key or cache key runs the
   * load decision again, and a changed zone only converts the shown feed again.
   */
  update(next: FeedInputs): void {
    const previous = this.inputs;
    this.inputs = next;
    if (next.zone !== previous.zone && this.state.feed) {
      this.set(reconvert(this.state, next.zone));
    }
    const changed =
      next.selectedDate !== previous.selectedDate ||
      next.cacheKey !== previous.cacheKey ||
      next.transport?.request !== previous.transport?.request ||
      next.transport?.refreshKey !== previous.transport?.refreshKey;
    if (!this.started || changed) this.decide();
  }

  /** Adds one to the reload counter and decides again. */
  reload(options: ReloadOptions = {}): void {
    if (options.forgetRange) this.set({ loadedRange: null });
    if (options.dropSnapshot) removeSnapshot(this.inputs.cacheKey, this.env);
    this.set({ reloadCounter: this.state.reloadCounter + 1 });
    if (this.started) this.decide();
  }

  /**
   * The refresh trigger's check. Focus, online and visibility events often
   * arrive together; the in-flight and 30-second rules fold them into one reload.
   */
  refresh(): void {
    if (this.isHidden() || this.inFlight || this.now() - this.lastLoadAt < REFRESH_FLOOR_MS) return;
    this.reload();
  }

  /** The service confirmed an account's removal: drop it from what is shown and stored, then reload. */
  removeAccount(accountId: string): void {
    this.abortInFlight();
    this.set({ loadedRange: null });
    const { cacheKey } = this.inputs;
    removeSnapshot(cacheKey, this.env);
    if (this.state.feed) {
      const remaining = withoutAccount(this.state.feed, accountId);
      this.apply(remaining, false);
      if (remaining.accounts.length > 0) writeSnapshot(cacheKey, remaining, this.env);
    }
    this.reload();
  }

  /** The view is going away: its request's outcome no longer matters. */
  dispose(): void {
    this.abortInFlight();
  }

  // ---- the load decision ----

  private decide(): void {
    const { transport, cacheKey, selectedDate } = this.inputs;
    if (!transport) return;

    if (!this.started) {
      this.started = true;
      if (this.initialSnapshot) {
        this.handOn(this.initialSnapshot, true);
        this.initialSnapshot = null;
      } else if (cacheKey) {
        const cached = readSnapshot(cacheKey, selectedDate, this.env);
        if (cached) this.apply(cached, true);
      }
    }

    const refreshKey = transport.refreshKey ?? 0;
    if (refreshKey !== this.seenRefreshKey) {
      this.seenRefreshKey = refreshKey;
      removeSnapshot(cacheKey, this.env);
    }

    const version = `${this.state.reloadCounter}:${refreshKey}`;
    if (this.state.loadedRange?.version === version && feedCoversMonth(this.state.feed, selectedDate)) return;

    this.abortInFlight();
    const controller = new AbortController();
    this.inFlight = controller;
    this.set({ loading: true, ...(this.state.hasFeed ? {} : { status: LOADING_TEXT }) });
    void this.load(transport, feedPath(selectedDate, this.state.reloadCounter, refreshKey), version, controller);
  }

  private async load(
    transport: FeedTransport,
    path: string,
    version: string,
    controller: AbortController,
  ): Promise<void> {
    try {
      const response = await transport.request(path, { signal: controller.signal });
      if (controller.signal.aborted) return;
      // The body of a failed answer is not read: its text is not ours to show here.
      if (!response.ok) throw new Error(NOT_READY_TEXT);
      const body: unknown = await response.json();
      if (controller.signal.aborted) return;
      if (!isFeedShape(body)) throw new Error(UNKNOWN_FAILURE_TEXT);
      this.received(body, version);
    } catch (error) {
      if (controller.signal.aborted) return;
      this.set({ status: failureStatus(error, this.state.hasFeed) });
    } finally {
      if (this.inFlight === controller) {
        this.inFlight = null;
        this.set({ loading: false });
      }
    }
  }

  private received(feed: CalendarFeed, version: string): void {
    const { cacheKey } = this.inputs;
    this.apply(feed, false);
    this.lastLoadAt = this.now();
    if (feed.range && feed.errors.length === 0) {
      this.set({ loadedRange: { from: feed.range.from, to: feed.range.to, version } });
    }
    if (feed.accounts.length > 0) writeSnapshot(cacheKey, feed, this.env);
    else removeSnapshot(cacheKey, this.env);
  }

  private apply(feed: CalendarFeed, cached: boolean): void {
    const { data, status } = applyFeed(feed, this.inputs.zone);
    this.set({ ...data, status });
    this.handOn(feed, cached);
  }

  private handOn(feed: CalendarFeed, cached: boolean): void {
    const onFeed = this.inputs.transport?.onFeed;
    if (!onFeed) return;
    try {
      const outcome = onFeed(feed, { cached });
      // The workspace turns its own failures into its reminder message; a
      // rejection that slips through must not surface as an unhandled one.
      if (outcome instanceof Promise) outcome.catch(() => undefined);
    } catch {
      // Same reason: the feed is shown whatever the workspace does with it.
    }
  }

  private abortInFlight(): void {
    const request = this.inFlight;
    if (!request) return;
    this.inFlight = null;
    request.abort();
    this.set({ loading: false });
  }
}
