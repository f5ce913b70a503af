// The view against the real service client and a loopback feed server: what
// the grid and the rows draw, and how keys, swipes, midnight and chat links
// move the selected date.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createIdentityClient, type IdentityClient } from '../../account';
import { createServiceClient } from '../../lib';
import { storeSession } from '../../testing';
import type { CalendarFeed } from '../feed';
import { allDay, makeFeed, timed } from '../../testing';
import { startFeedServer, type FeedServer } from '../../testing';
import { deviceZone } from '../pickers';
import { CalendarView, type CalendarTransport, type CalendarViewProps } from './CalendarView';

let server: FeedServer;
let auth: IdentityClient | null = null;

beforeEach(async () => {
  server = await startFeedServer();
  vi.useFakeTimers({ toFake: ['Date'] });
  // Wednesday 2026-10-14, 10:00 UTC.
  vi.setSystemTime(Date.parse('2026-10-14T10:00:00Z'));
  localStorage.setItem('plumdial:calendar-zone:user-1', 'UTC');
});

afterEach(async () => {
  vi.useRealTimers();
  await server.close();
});

afterAll(async () => {
  await auth?.stopAutoRefresh();
});

function transport(): CalendarTransport {
  storeSession('token-view');
  auth ??= createIdentityClient({ identityOrigin: 'http://127.0.0.1:9', publishableKey: 'sb_publishable_test' })!;
  return { request: createServiceClient({ auth, origin: server.origin }), refreshKey: 0, onFeed: () => undefined };
}

/** The next feed request; the task list's sync runs beside it and gets an empty list. */
async function nextFeedRequest() {
  for (;;) {
    const request = await server.nextRequest();
    if (request.url.pathname === '/api/google/events') return request;
    request.respond(200, { tasks: [] });
  }
}

/** The next request to `path`, answering the task list's sync (an empty list) on the way. */
async function nextRequestTo(path: string) {
  for (;;) {
    const request = await server.nextRequest();
    if (request.url.pathname === path) return request;
    if (request.url.pathname === '/api/tasks') request.respond(200, { tasks: [] });
  }
}

/** Renders the view and answers its first feed request with the feed. */
async function showView(feed: CalendarFeed, props: Partial<CalendarViewProps> = {}) {
  const view = render(
    <CalendarView transport={transport()} calendarCacheKey="user-1" initialDate="2026-10-14" {...props} />,
  );
  const request = await nextFeedRequest();
  expect(request.url.searchParams.get('date')).toBe('2026-10-14');
  request.respond(200, feed);
  await screen.findAllByRole('group');
  // The sidebar's day picker is a group too: wait for the feed's own entries.
  if (feed.events.length > 0) {
    await waitFor(() => expect(document.querySelectorAll('[data-event-id]').length).toBeGreaterThan(0));
  }
  return view;
}

const headerDates = () =>
  screen.getAllByRole('button', { name: /^Open day lens for / }).map((button) => button.dataset.date);
const eventBox = (title: string) => screen.getByRole('group', { name: new RegExp(`^${title},`) });

describe('CalendarView drawing', () => {
  it('draws timed events by minute, with the time range from 45 minutes on', async () => {
    await showView(
      makeFeed({
        events: [
          timed('2026-10-14T09:00:00Z', '2026-10-14T09:30:00Z', { title: 'Standup', colorId: '11' }),
          timed('2026-10-15T09:00:00Z', '2026-10-15T09:45:00Z', { title: 'Review' }),
        ],
      }),
    );
    const standup = eventBox('Standup');
    expect(standup).toHaveAccessibleName('Standup, Wednesday, 9 AM – 9:30 AM');
    expect(standup).toHaveClass('is-coral');
    expect(standup.style.top).toBe(`${9 * 69 + 2}px`);
    expect(standup.style.height).toBe(`${34.5 - 4}px`);
    expect(standup.style.left).toBe('calc(40% + 4px)');
    expect(standup.dataset).toMatchObject({ date: '2026-10-14', start: '540', end: '570' });
    expect(standup).toHaveAttribute('title', 'Standup\n9 AM – 9:30 AM\nWork · ada@example.com');
    expect(within(standup).queryByText(/–/)).toBeNull();
    expect(within(eventBox('Review')).getByText('9–9:45 AM')).toBeInTheDocument();

    expect(headerDates()).toEqual(['2026-10-12', '2026-10-13', '2026-10-14', '2026-10-15', '2026-10-16']);
    const today = screen.getByRole('button', { name: 'Open day lens for Wednesday, October 14' });
    expect(today).toHaveClass('is-today');
    expect(today).toHaveTextContent('Wed 141');
    // Without all-day entries there is no all-day row.
    expect(screen.queryByText('All day')).toBeNull();
  });

  it('fills the all-day row: links, plain text, single days as buttons, and +N more', async () => {
    await showView(
      makeFeed({
        events: [
          allDay('2026-10-14', '2026-10-17', { title: 'Conference', htmlLink: 'https://calendar.example/e1' }),
          allDay('2026-10-14', '2026-10-17', { title: 'Trip' }),
          allDay('2026-10-15', '2026-10-16', { title: 'Holiday' }),
          timed('2026-10-15T22:00:00Z', '2026-10-16T02:00:00Z', { title: 'Night shift' }),
          timed('2026-10-15T09:00:00Z', '2026-10-15T10:00:00Z', { title: 'Timed' }),
        ],
      }),
    );
    const cells = Object.fromEntries(
      [...document.querySelectorAll<HTMLElement>('.calendar-all-day-cell')].map((cell) => [cell.dataset.date, cell]),
    );
    expect(within(cells['2026-10-13']!).queryAllByText(/./)).toHaveLength(0);
    expect(within(cells['2026-10-14']!).getByRole('link', { name: 'Conference' })).toHaveAttribute(
      'title',
      'Conference — open in Google Calendar',
    );
    expect(within(cells['2026-10-14']!).getByRole('link')).toHaveAttribute('rel', 'noopener noreferrer');
    expect(within(cells['2026-10-14']!).getByText('Trip')).toHaveAttribute('title', 'Trip');
    expect(within(cells['2026-10-16']!).getByText('Conference')).toBeInTheDocument();
    expect(within(cells['2026-10-16']!).getByText('Night shift')).toBeInTheDocument();

    // 15 October holds four entries: three shown and one more behind the button.
    const fifteenth = within(cells['2026-10-15']!);
    expect(fifteenth.getByRole('button', { name: 'Holiday' })).toBeInTheDocument();
    expect(fifteenth.queryByText('Night shift')).toBeNull();
    const more = fifteenth.getByRole('button', { name: 'Show all 4 all-day events for Oct 15' });
    expect(more).toHaveTextContent('+1 more');
    fireEvent.click(more);
    const lens = screen.getByRole('dialog', { name: 'Thursday, Oct 15' });
    expect(within(lens).getByText('Holiday')).toBeInTheDocument();
    expect(within(lens).getByText('Night shift')).toBeInTheDocument();
    fireEvent.click(within(lens).getByRole('button', { name: 'Close day lens' }));
    // The count badge adds timed and all-day entries.
    expect(screen.getByRole('button', { name: 'Open day lens for Thursday, October 15' })).toHaveTextContent(/5$/);
  });
});

describe('CalendarView navigation', () => {
  it('switches modes with 1, 3, 5 and 7 unless typing, modified or blocked', async () => {
    const view = await showView(makeFeed());
    fireEvent.keyDown(window, { key: '1' });
    expect(headerDates()).toEqual(['2026-10-14']);
    fireEvent.keyDown(window, { key: '7' });
    expect(headerDates()).toHaveLength(7);

    fireEvent.keyDown(window, { key: '3', shiftKey: true });
    expect(headerDates()).toHaveLength(7);
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    fireEvent.keyDown(field, { key: '5' });
    expect(headerDates()).toHaveLength(7);
    field.remove();

    view.rerender(
      <CalendarView transport={transport()} calendarCacheKey="user-1" initialDate="2026-10-14" settingsOpen />,
    );
    fireEvent.keyDown(window, { key: '3' });
    expect(headerDates()).toHaveLength(7);
    expect(screen.getByRole('combobox', { name: 'Calendar view' })).toHaveValue('7 days');
  });

  it('steps by the mode’s length with Previous and Next, PageUp/PageDown and Alt+arrows', async () => {
    await showView(makeFeed());
    fireEvent.click(screen.getByRole('button', { name: 'Next week' }));
    expect(headerDates()[0]).toBe('2026-10-19');
    fireEvent.keyDown(window, { key: 'PageDown' });
    expect(headerDates()[0]).toBe('2026-10-26');
    fireEvent.keyDown(window, { key: 'ArrowLeft', altKey: true });
    expect(headerDates()[0]).toBe('2026-10-19');

    // The selected date moved by whole weeks: Wednesday the 21st.
    fireEvent.keyDown(window, { key: '1' });
    expect(headerDates()).toEqual(['2026-10-21']);
    fireEvent.click(screen.getByRole('button', { name: 'Previous day' }));
    fireEvent.keyDown(window, { key: 'ArrowRight', altKey: true });
    fireEvent.keyDown(window, { key: 'ArrowRight', altKey: true });
    expect(headerDates()).toEqual(['2026-10-22']);
    fireEvent.keyDown(window, { key: '3' });
    fireEvent.keyDown(window, { key: 'PageUp' });
    expect(headerDates()).toEqual(['2026-10-19', '2026-10-20', '2026-10-21']);
    expect(screen.getByRole('button', { name: 'Next 3 days' })).toHaveAttribute(
      'aria-keyshortcuts',
      'PageDown Alt+ArrowRight',
    );

    // Typing in a field, and a dialog over the view, keep their keys.
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    fireEvent.keyDown(field, { key: 'PageDown' });
    field.remove();
    fireEvent.click(screen.getByRole('button', { name: 'Open day lens for Monday, October 19' }));
    const lens = screen.getByRole('dialog', { name: 'Monday, Oct 19' });
    fireEvent.keyDown(within(lens).getByRole('button', { name: 'Close day lens' }), { key: 'PageDown' });
    expect(headerDates()).toEqual(['2026-10-19', '2026-10-20', '2026-10-21']);
  });

  it('moves one week per horizontal swipe gesture', async () => {
    await showView(makeFeed());
    const area = document.querySelector('.calendar-main')!;
    fireEvent.wheel(area, { deltaX: 59 });
    expect(headerDates()[0]).toBe('2026-10-12');
    fireEvent.wheel(area, { deltaX: 1 });
    expect(headerDates()[0]).toBe('2026-10-19');
    // The same gesture goes on: no second step.
    fireEvent.wheel(area, { deltaX: 200 });
    expect(headerDates()[0]).toBe('2026-10-19');
    // Vertical wheel scrolls the grid and never steps.
    fireEvent.wheel(area, { deltaY: 300 });
    expect(headerDates()[0]).toBe('2026-10-19');
  });

  it('rolls over at midnight only when showing the old today', async () => {
    await showView(makeFeed());
    fireEvent.keyDown(window, { key: '1' });
    act(() => {
      vi.setSystemTime(Date.parse('2026-10-15T00:00:30Z'));
      window.dispatchEvent(new Event('focus'));
    });
    expect(headerDates()).toEqual(['2026-10-15']);
    expect(screen.getByRole('button', { name: 'Open day lens for Thursday, October 15' })).toHaveClass('is-today');

    // Now on another day: the next midnight leaves it alone.
    fireEvent.click(screen.getByRole('button', { name: 'Today' }));
    fireEvent.keyDown(window, { key: '3' });
    fireEvent.wheel(document.querySelector('.calendar-main')!, { deltaX: 80 });
    expect(headerDates()[0]).toBe('2026-10-22');
    act(() => {
      vi.setSystemTime(Date.parse('2026-10-16T00:00:30Z'));
      window.dispatchEvent(new Event('focus'));
    });
    expect(headerDates()[0]).toBe('2026-10-22');
  });

  it('goes to a chat link’s event once the feed holds it', async () => {
    const feed = makeFeed({ events: [timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', { id: 'a' })] });
    const base = { transport: transport(), calendarCacheKey: 'user-1', initialDate: '2026-10-14' };
    const view = await showView(feed, base);
    fireEvent.keyDown(window, { key: '1' });
    view.rerender(<CalendarView {...base} chatNavigation={{ eventId: 'later', sequence: 1 }} />);
    expect(headerDates()).toEqual(['2026-10-14']);
    expect(screen.queryByRole('dialog')).toBeNull();

    // A reload brings the event; the same request is tried again.
    act(() => {
      vi.setSystemTime(Date.parse('2026-10-14T10:01:00Z'));
      window.dispatchEvent(new Event('focus'));
    });
    const reload = await nextFeedRequest();
    reload.respond(200, {
      ...feed,
      events: [...feed.events, timed('2026-10-28T14:00:00Z', '2026-10-28T15:00:00Z', { id: 'later', title: 'Later' })],
    });
    await waitFor(() => expect(headerDates()[0]).toBe('2026-10-26'));
    expect(headerDates()).toHaveLength(5);
    const editor = screen.getByRole('dialog', { name: 'Edit event' });
    expect(within(editor).getByPlaceholderText('What’s the plan?')).toHaveValue('Later');
  });
});

describe('calendar zone', () => {
  it('falls back to the device zone when the stored one is corrupt, and stores a chosen zone', async () => {
    localStorage.setItem('plumdial:calendar-zone:user-1', 'Not/AZone');
    await showView(makeFeed({ events: [timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', { title: 'Call' })] }));
    expect(screen.getByRole('button', { name: /^Calendar timezone: / })).toHaveAccessibleName(
      `Calendar timezone: ${deviceZone().replaceAll('_', ' ').replaceAll('/', ' / ')}. Change timezone`,
    );

    fireEvent.click(screen.getByRole('button', { name: /^Calendar timezone: / }));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search timezones' }), { target: { value: 'tokyo' } });
    fireEvent.click(screen.getByRole('button', { name: /Asia \/ Tokyo/ }));
    expect(localStorage.getItem('plumdial:calendar-zone:user-1')).toBe('Asia/Tokyo');
    // 09:00 UTC is 18:00 in Tokyo.
    expect(eventBox('Call').dataset.start).toBe(String(18 * 60));
  });
});

describe('changes made on the grid', () => {
  it('keeps a local change after a refusal, shows the refusal, and reloads after a success', async () => {
    const feed = makeFeed({
      events: [timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', { id: 'call', title: 'Call' })],
    });
    await showView(feed, { sidebarOpen: true, onAccountOpen: () => {} });
    const notice = () => within(screen.getByRole('complementary')).getByRole('status');

    fireEvent.keyDown(await screen.findByRole('button', { name: 'Resize Call, Wednesday' }), { key: 'ArrowDown' });
    expect(eventBox('Call').dataset.end).toBe('615');
    const refused = await nextRequestTo('/api/google/events/change');
    refused.respond(409, { error: 'This event was changed elsewhere.' });
    await waitFor(() => expect(notice()).toHaveTextContent('This event was changed elsewhere.'));
    // Not rolled back: the grid keeps the change until a feed says otherwise.
    expect(eventBox('Call').dataset.end).toBe('615');

    fireEvent.keyDown(await screen.findByRole('button', { name: 'Resize Call, Wednesday' }), { key: 'ArrowDown' });
    (await nextRequestTo('/api/google/events/change')).respond(200, { warning: 'Guests were not told.' });
    const reload = await nextRequestTo('/api/google/events');
    await waitFor(() => expect(notice()).toHaveTextContent('Guests were not told.'));
    reload.respond(200, {
      ...feed,
      events: [timed('2026-10-14T09:00:00Z', '2026-10-14T10:45:00Z', { id: 'call', title: 'Call' })],
    });
    await waitFor(() => expect(eventBox('Call').dataset.end).toBe('645'));
  });
});
