// The palette's search on the calendar service: from two characters on, after
// 180 ms of quiet, one request at a time (a newer query aborts the older),
// answers without trouble kept for 60 s, at most 20 of them. Kept outside React
// so its timing is tested with a fake clock.
import type { FeedEvent } from '../calendar/feed';
import type { LocalDate } from '../calendar/time';
import type { ServiceRequest } from '../lib';
import { PALETTE_TEXTS } from './texts';

export const SEARCH_DEBOUNCE_MS = 180;
export const SEARCH_CACHE_MS = 60_000;
export const SEARCH_CACHE_ENTRIES = 20;
export const MIN_SEARCH_LENGTH = 2;
/**
 * The service reads the query from the address, which is bounded (8 KiB): a
 * longer query is sent as its first characters. What comes back is then a
 * superset, and the palette's own match of the whole query narrows it.
 */
export const MAX_SENT_QUERY = 500;

export interface EventSearchState {
  query: string;
  events: FeedEvent[];
  searching: boolean;
  error: string;
}

export interface EventSearchInputs {
  open: boolean;
  query: string;
  selectedDate: LocalDate;
  reloadCounter: number;
  request: ServiceRequest | null;
  refreshKey?: number;
}

const NETWORK_FAILURES = new Set([
  'Load failed',
  'Failed to fetch',
  'NetworkError when attempting to fetch resource.',
  'fetch failed',
]);

export function searchCacheKey(inputs: EventSearchInputs): string {
  return [
    inputs.selectedDate.slice(0, 7),
    inputs.reloadCounter,
    inputs.refreshKey ?? 0,
    inputs.query.toLocaleLowerCase(),
  ].join(':');
}

export function searchPath(query: string, date: LocalDate): string {
  const sent = Array.from(query).slice(0, MAX_SENT_QUERY).join('');
  return `/api/google/events/search?q=${encodeURIComponent(sent)}&date=${encodeURIComponent(date)}`;
}

interface Clock {
  now: () => number;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (timer: unknown) => void;
}

const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (timer) => globalThis.clearTimeout(timer as ReturnType<typeof setTimeout>),
};

export class EventSearch {
  private state: EventSearchState = { query: '', events: [], searching: false, error: '' };
  private readonly listeners = new Set<() => void>();
  private readonly cache = new Map<string, { events: FeedEvent[]; expires: number }>();
  private timer: unknown = null;
  private running: AbortController | null = null;
  private lastInputs: EventSearchInputs | null = null;

  constructor(private readonly clock: Clock = systemClock) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = () => this.state;

  /** Takes the view's inputs; equal inputs change nothing. */
  update(inputs: EventSearchInputs): void {
    const last = this.lastInputs;
    if (
      last &&
      last.open === inputs.open &&
      last.query === inputs.query &&
      last.selectedDate === inputs.selectedDate &&
      last.reloadCounter === inputs.reloadCounter &&
      last.request === inputs.request &&
      last.refreshKey === inputs.refreshKey
    ) {
      return;
    }
    this.lastInputs = inputs;
    this.cancel();
    const { query } = inputs;
    if (!inputs.open || Array.from(query).length < MIN_SEARCH_LENGTH || !inputs.request) {
      this.set({ query, events: [], searching: false, error: '' });
      return;
    }
    const key = searchCacheKey(inputs);
    const kept = this.cache.get(key);
    if (kept && kept.expires > this.clock.now()) {
      this.set({ query, events: kept.events, searching: false, error: '' });
      return;
    }
    this.set({ query, events: [], searching: true, error: '' });
    const request = inputs.request;
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.send(request, inputs, key);
    }, SEARCH_DEBOUNCE_MS);
  }

  dispose(): void {
    this.cancel();
    this.listeners.clear();
  }

  private cancel(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
    this.running?.abort();
    this.running = null;
  }

  private async send(request: ServiceRequest, inputs: EventSearchInputs, key: string): Promise<void> {
    const controller = new AbortController();
    this.running = controller;
    const { query } = inputs;
    try {
      const response = await request(searchPath(query, inputs.selectedDate), { signal: controller.signal });
      const body = (await response.json().catch(() => null)) as {
        events?: unknown;
        errors?: unknown;
        error?: unknown;
      } | null;
      if (controller.signal.aborted) return;
      if (!response.ok || !body || !Array.isArray(body.events)) {
        const text = typeof body?.error === 'string' && body.error ? body.error : PALETTE_TEXTS.searchFailed;
        throw new Error(text);
      }
      const events = body.events as FeedEvent[];
      const troubled = Array.isArray(body.errors) && body.errors.length > 0;
      if (!troubled) {
        this.cache.set(key, { events, expires: this.clock.now() + SEARCH_CACHE_MS });
        while (this.cache.size > SEARCH_CACHE_ENTRIES) {
          const oldest = this.cache.keys().next().value;
          if (oldest === undefined) break;
          this.cache.delete(oldest);
        }
      }
      this.set({
        query,
        events,
        searching: false,
        error: troubled && events.length === 0 ? PALETTE_TEXTS.someFailed : '',
      });
    } catch (error) {
      if (controller.signal.aborted) return;
      const message = error instanceof Error ? error.message : '';
      const text = !message || NETWORK_FAILURES.has(message) ? PALETTE_TEXTS.searchUnreachable : message;
      this.set({ query, events: [], searching: false, error: text });
    } finally {
      if (this.running === controller) this.running = null;
    }
  }

  private set(next: EventSearchState): void {
    this.state = next;
    for (const listener of this.listeners) listener();
  }
}
