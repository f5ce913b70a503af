import { describe, expect, it, vi } from 'vitest';
import { EventSearch, SEARCH_CACHE_MS, SEARCH_DEBOUNCE_MS, searchPath, type EventSearchState } from './eventSearch';

/** A clock the test moves by hand. */
function fakeClock() {
  let now = 0;
  const timers = new Map<number, { at: number; run: () => void }>();
  let next = 1;
  return {
    now: () => now,
    setTimeout: (run: () => void, ms: number) => {
      const id = next++;
      timers.set(id, { at: now + ms, run });
      return id;
    },
    clearTimeout: (id: unknown) => void timers.delete(id as number),
    advance(ms: number) {
      now += ms;
      for (const [id, timer] of [...timers]) {
        if (timer.at <= now) {
          timers.delete(id);
          timer.run();
        }
      }
    },
  };
}

const answer = (body: unknown, status = 200) =>
  Promise.resolve(new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } }));
const event = (id: string) => ({ id, title: id, start: { date: '2026-10-14' }, end: { date: '2026-10-15' } });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setup(reply: (path: string) => Promise<Response>) {
  const clock = fakeClock();
  const search = new EventSearch(clock);
  const request = vi.fn((path: string, init?: RequestInit) => {
    void init;
    return reply(path);
  });
  const states: EventSearchState[] = [];
  search.subscribe(() => states.push(search.getState()));
  const inputs = { open: true, selectedDate: '2026-10-14', reloadCounter: 0, request, refreshKey: 3 };
  return { clock, search, request, states, inputs };
}

describe('EventSearch', () => {
  it('sends nothing below two characters, and the second character after 180 ms', async () => {
    const { clock, search, request, inputs } = setup(() => answer({ events: [event('a')] }));
    search.update({ ...inputs, query: 'p' });
    clock.advance(1000);
    expect(request).not.toHaveBeenCalled();
    search.update({ ...inputs, query: 'pl' });
    expect(search.getState()).toMatchObject({ query: 'pl', searching: true });
    clock.advance(SEARCH_DEBOUNCE_MS - 1);
    expect(request).not.toHaveBeenCalled();
    clock.advance(1);
    expect(request).toHaveBeenCalledTimes(1);
    expect(request.mock.calls[0]?.[0]).toBe('/api/google/events/search?q=pl&date=2026-10-14');
    await settle();
    expect(search.getState()).toMatchObject({ query: 'pl', searching: false, error: '' });
    expect(search.getState().events.map((e) => e.id)).toEqual(['a']);
  });

  it('answers a query asked again within a minute from its cache, and asks again after', async () => {
    const { clock, search, request, inputs } = setup(() => answer({ events: [event('a')] }));
    search.update({ ...inputs, query: 'plan' });
    clock.advance(SEARCH_DEBOUNCE_MS);
    await settle();
    search.update({ ...inputs, query: 'plans' });
    search.update({ ...inputs, query: 'PLAN' });
    expect(search.getState()).toMatchObject({ query: 'PLAN', searching: false });
    clock.advance(SEARCH_DEBOUNCE_MS);
    expect(request).toHaveBeenCalledTimes(1);
    clock.advance(SEARCH_CACHE_MS);
    search.update({ ...inputs, query: 'plan' });
    clock.advance(SEARCH_DEBOUNCE_MS);
    expect(request).toHaveBeenCalledTimes(2);
    // A reload makes the kept answers unreachable.
    await settle();
    search.update({ ...inputs, reloadCounter: 1, query: 'plan' });
    clock.advance(SEARCH_DEBOUNCE_MS);
    expect(request).toHaveBeenCalledTimes(3);
  });

  it('cancels a waiting search and aborts a running one when the query changes', async () => {
    let signal: AbortSignal | undefined;
    const { clock, search, request, inputs } = setup(() => new Promise<Response>(() => {}));
    request.mockImplementation((path: string, init?: RequestInit) => {
      void path;
      signal = init?.signal ?? undefined;
      return new Promise<Response>(() => {});
    });
    search.update({ ...inputs, query: 'ab' });
    clock.advance(100);
    search.update({ ...inputs, query: 'abc' });
    clock.advance(100);
    expect(request).not.toHaveBeenCalled();
    clock.advance(80);
    expect(request).toHaveBeenCalledTimes(1);
    search.update({ ...inputs, query: 'abcd' });
    expect(signal?.aborted).toBe(true);
    await settle();
    expect(search.getState()).toMatchObject({ query: 'abcd', searching: true });
  });

  it('shows but does not keep an answer with troubled calendars', async () => {
    const { clock, search, request, inputs } = setup(() => answer({ events: [], errors: ['Work could not be read'] }));
    search.update({ ...inputs, query: 'plan' });
    clock.advance(SEARCH_DEBOUNCE_MS);
    await settle();
    expect(search.getState()).toMatchObject({ events: [], error: 'Some calendars could not be searched.' });
    search.update({ ...inputs, query: 'pla' });
    search.update({ ...inputs, query: 'plan' });
    clock.advance(SEARCH_DEBOUNCE_MS);
    expect(request).toHaveBeenCalledTimes(2);
  });

  it.each([
    [
      () => answer({ error: 'We couldn’t search your calendars just now. Try again.' }, 500),
      'We couldn’t search your calendars just now. Try again.',
    ],
    [() => answer({ nothing: true }), 'Could not search your calendars.'],
    [
      () => Promise.reject(new TypeError('Load failed')),
      'Could not search your calendars right now. Local matches are still shown.',
    ],
  ])('fails with the sentence to show (%#)', async (reply, text) => {
    const { clock, search, inputs } = setup(reply);
    search.update({ ...inputs, query: 'plan' });
    clock.advance(SEARCH_DEBOUNCE_MS);
    await settle();
    await settle();
    expect(search.getState()).toMatchObject({ query: 'plan', events: [], searching: false, error: text });
  });

  it('sends at most 500 characters of a very long query, cut between characters', () => {
    const path = searchPath('東'.repeat(10_000), '2026-10-14');
    expect(decodeURIComponent(path.split('q=')[1]?.split('&')[0] ?? '')).toBe('東'.repeat(500));
    expect(path.length).toBeLessThan(8192);
  });
});
