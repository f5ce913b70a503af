// The chat's sending rules with a request function that answers as the test
// says: a retry after an interrupted reply sends the same body, a new text a
// new one, streamed texts replace each other, a change raises the counter, and
// a link to an event the reply just made appears once a feed holds it.
import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import type { CalendarFeed } from '../calendar/feed';
import { CHAT_VISIBLE_KEY } from './chatVisibility';
import { CHAT_TEXTS } from './texts';
import { useChat } from './useChat';

function streamResponse(events: string[]): Response {
  return new Response(events.join(''), { status: 200, headers: { 'Content-Type': 'text/event-stream' } });
}
const record = (value: unknown) => `data: ${JSON.stringify(value)}\n\n`;

function feedWith(id: string, title: string): CalendarFeed {
  return {
    accounts: [],
    calendars: [],
    errors: [],
    range: { from: '2027-01-01', to: '2027-02-01' },
    events: [
      {
        id,
        title,
        accountId: 'a',
        calendarId: 'c',
        googleEventId: id,
        calendarName: 'Home',
        start: { dateTime: '2027-01-04T12:00:00Z' },
        end: { dateTime: '2027-01-04T13:00:00Z' },
      },
    ],
  } as CalendarFeed;
}

describe('useChat', () => {
  beforeEach(() => localStorage.clear());

  it('repeats the stored body after an interrupted reply and builds a new one for new text', async () => {
    const bodies: string[] = [];
    const answers = [
      () => streamResponse([record({ type: 'message', text: 'Hel' })]),
      () =>
        streamResponse([
          record({ type: 'message', text: 'Hel' }),
          record({ type: 'message', text: 'Hello' }),
          record({ type: 'result', data: { message: 'Hello', changed: true, eventReferences: [] } }),
        ]),
      () => Response.json({ message: '', changed: false, eventReferences: [] }),
    ];
    const request = (_path: string, init?: RequestInit) => {
      bodies.push(String(init?.body));
      return Promise.resolve(answers[bodies.length - 1]());
    };
    const { result } = renderHook(() => useChat({ request, timeZone: () => 'Europe/Berlin' }));
    const sendText = async (text: string) => {
      act(() => result.current.setDraft(text));
      act(() => result.current.send());
      await waitFor(() => expect(result.current.pending).toBe(false));
    };
    await sendText('hello');
    expect(result.current.transcript.at(-1)?.text).toBe(CHAT_TEXTS.interrupted);
    await sendText('hello');
    expect(bodies[1]).toBe(bodies[0]);
    expect(result.current.transcript.at(-1)?.text).toBe('Hello');
    expect(result.current.changes).toBe(1);
    await sendText('hello');
    expect(bodies[2]).not.toBe(bodies[0]);
    const third = JSON.parse(bodies[2]);
    expect(Object.keys(third)).toEqual(['message', 'stream', 'requestId', 'timeZone', 'history']);
    expect(third.history).toHaveLength(4);
    expect(result.current.transcript.at(-1)?.text).toBe(CHAT_TEXTS.done);
  });

  it('links an event the reply made once a later feed holds it', async () => {
    const request = () =>
      Promise.resolve(
        Response.json({
          message: 'Added Lunch with Ana.',
          changed: true,
          eventReferences: [{ eventId: 'new', label: 'Lunch with Ana' }],
        }),
      );
    const { result } = renderHook(() => useChat({ request, timeZone: () => 'UTC' }));
    act(() => result.current.recordFeed(feedWith('old', 'Standup')));
    act(() => result.current.setDraft('lunch with Ana tomorrow at 1'));
    act(() => result.current.send());
    await waitFor(() => expect(result.current.pending).toBe(false));
    expect(result.current.transcript.at(-1)?.eventReferences).toEqual([]);
    act(() => result.current.recordFeed(feedWith('new', 'Lunch with Ana')));
    expect(result.current.transcript.at(-1)?.eventReferences).toEqual([{ eventId: 'new', label: 'Lunch with Ana' }]);
    act(() => result.current.showEvent('new'));
    expect(result.current.navigation).toEqual({ eventId: 'new', sequence: 1 });
    act(() => result.current.showEvent('missing'));
    expect(result.current.navigation?.sequence).toBe(1);
  });

  it('starts hidden only when the stored visibility is exactly false', () => {
    localStorage.setItem(CHAT_VISIBLE_KEY, 'false');
    const request = () => Promise.reject(new Error('unused'));
    expect(renderHook(() => useChat({ request, timeZone: () => 'UTC' })).result.current.visible).toBe(false);
    localStorage.setItem(CHAT_VISIBLE_KEY, 'no');
    const { result } = renderHook(() => useChat({ request, timeZone: () => 'UTC' }));
    expect(result.current.visible).toBe(true);
    act(() => result.current.toggle());
    expect(localStorage.getItem(CHAT_VISIBLE_KEY)).toBe('false');
  });
});
