import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useMemo, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Task } from '../../tasks';
import { createSendEventChange } from '../change';
import { startChangeServer, type ChangeServer } from '../../testing';
import type { FeedCalendar, GridEvent } from '../feed';
import { startFeedServer, type FeedServer } from '../../testing';
import { draftFromGridEvent, type EditorState, type EventDraft } from './draft';
import { EventEditor } from './EventEditor';
import { useEditorState, type EditorHandle } from './useEditorState';

const calendars: FeedCalendar[] = [
  { id: 'team', name: 'Team', accountId: 'acc-1', accessRole: 'reader' },
  { id: 'work', name: 'Work', accountId: 'acc-1', accessRole: 'owner' },
];

const standup: GridEvent = {
  id: 'feed-1',
  title: 'Standup',
  accountId: 'acc-1',
  calendarId: 'work',
  googleEventId: 'g-1',
  calendarName: 'Work',
  date: '2026-10-14',
  start: 540,
  end: 570,
  timeZone: 'Europe/Lisbon',
  color: 'green',
  source: { accountId: 'acc-1', calendarId: 'work', eventId: 'g-1' },
};

const newDraft = (extra: Partial<EventDraft> = {}): EventDraft => ({
  id: 'local-1',
  title: '',
  date: '2026-10-14',
  start: 540,
  end: 600,
  allDay: false,
  timeZone: 'Europe/Lisbon',
  color: 'blue',
  source: { accountId: 'acc-1', calendarId: 'work', eventId: '' },
  attendees: [],
  recurrence: 'none',
  ...extra,
});

let changes: ChangeServer;
let details: FeedServer;
beforeEach(async () => {
  changes = await startChangeServer();
  details = await startFeedServer();
});
afterEach(async () => {
  await changes.close();
  await details.close();
});

interface HostOptions {
  initial: EditorState;
  gridEvents?: GridEvent[];
  calendarZone?: string;
}

function renderHost({ initial, gridEvents = [], calendarZone = 'Europe/Lisbon' }: HostOptions) {
  const seen = {
    saved: [] as { event: EventDraft; sourceTask?: string }[],
    deleted: [] as EventDraft[],
    announced: [] as string[],
    status: [] as string[],
    reloads: 0,
    closed: 0,
    savedTasks: [] as Task[],
    editor: null as EditorHandle | null,
  };
  // Details go to one loopback server, changes to another: both real HTTP.
  const request = (path: string, init?: RequestInit) =>
    fetch(new URL(path, path.startsWith('/api/google/events/details') ? details.origin : changes.origin).href, init);

  function Host() {
    const editor = useEditorState(initial);
    seen.editor = editor;
    const [grid] = useState(gridEvents);
    const send = useMemo(
      () =>
        createSendEventChange({
          request,
          afterSuccess: () => {
            seen.reloads += 1;
          },
          setWarning: () => {},
          setStatus: (text) => seen.status.push(text),
          setEditorError: editor.setError,
          deviceZone: () => 'UTC',
        }),
      [editor.setError],
    );
    return (
      <EventEditor
        editor={editor}
        calendars={calendars}
        gridEvents={grid}
        calendarZone={calendarZone}
        today="2026-10-14"
        selectedDate="2026-10-16"
        sendEventChange={send}
        request={request}
        announce={(text) => seen.announced.push(text)}
        onClose={() => {
          seen.closed += 1;
        }}
        onSaved={(event, sourceTask) => seen.saved.push({ event, sourceTask })}
        onDeleted={(event) => seen.deleted.push(event)}
        hasTask={(id) => id === 'task-known'}
        onSaveTask={(task) => seen.savedTasks.push(task)}
      />
    );
  }
  render(<Host />);
  return seen;
}

const changeBody = (index = 0) => changes.received[index]!.body as Record<string, unknown>;

describe('EventEditor for a new event', () => {
  it('opens with the title focused and creates the event in its own zone', async () => {
    const user = userEvent.setup();
    const seen = renderHost({ initial: { kind: 'event', value: newDraft() } });
    expect(screen.getByRole('heading', { name: 'New event' })).toBeInTheDocument();
    const title = screen.getByRole('textbox', { name: 'Title' });
    expect(title).toHaveFocus();
    expect(screen.queryByRole('button', { name: 'Delete' })).not.toBeInTheDocument();
    // The reader calendar is not offered for a new event.
    expect(
      within(screen.getByRole('combobox', { name: 'Calendar' }))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Work']);

    await user.type(title, '  Lunch with Ada ');
    fireEvent.change(screen.getByLabelText('Start time'), { target: { value: '14:00' } });
    fireEvent.change(screen.getByLabelText('End time'), { target: { value: '15:30' } });
    expect(screen.getByText('1 hour 30 min')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Color coral' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Reminder' }), 'None');
    await user.click(screen.getByRole('button', { name: 'Guests' }));
    await user.type(screen.getByRole('textbox', { name: 'Guests' }), 'a@x.io,, b@y.io');
    expect(screen.getByRole('textbox', { name: 'Guests' })).toHaveValue('a@x.io,, b@y.io');

    await user.click(screen.getByRole('button', { name: 'Create event' }));
    await waitFor(() => expect(seen.closed).toBe(1));
    expect(changeBody()).toStrictEqual({
      action: 'create',
      accountId: 'acc-1',
      calendarId: 'work',
      eventId: '',
      title: 'Lunch with Ada',
      start: '2026-10-14T13:00:00.000Z',
      end: '2026-10-14T14:30:00.000Z',
      allDay: false,
      attendees: ['a@x.io', 'b@y.io'],
      reminderMinutes: null,
      recurrence: 'none',
      requestId: 'local-1',
      timeZone: 'Europe/Lisbon',
      colorId: '11',
    });
    expect(details.received).toHaveLength(0);
    expect(seen.saved).toEqual([
      { event: expect.objectContaining({ title: 'Lunch with Ada', start: 840, end: 930 }), sourceTask: undefined },
    ]);
    expect(seen.announced).toEqual(['Lunch with Ada saved.']);
    expect(seen.reloads).toBe(1);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  }, 20_000);

  it.each([
    {
      name: 'an end before the start',
      draft: { start: 600, end: 540 },
      zone: 'Europe/Lisbon',
      message: 'Choose an end time after the start.',
    },
    {
      name: 'a time in the daylight-saving gap of the event zone',
      draft: { date: '2026-03-29', start: 150, end: 210, timeZone: 'Europe/Berlin' },
      zone: 'Europe/Berlin',
      message: 'That time doesn’t exist during a daylight saving change. Choose another time.',
    },
    {
      name: 'a gap time in a zone other than the calendar zone',
      draft: { date: '2026-03-29', start: 150, end: 210, timeZone: 'Europe/Berlin' },
      zone: 'Europe/Lisbon',
      message: 'That time doesn’t exist during a daylight saving change. Choose another time.',
    },
    {
      name: 'an hourly rule typed into the advanced area',
      draft: { recurrenceRules: ['RRULE:FREQ=HOURLY'] },
      zone: 'Europe/Lisbon',
      message: 'Use a daily, weekly, monthly or yearly rule with a valid interval and ending.',
    },
  ])('refuses $name and stays open', async ({ draft, zone, message }) => {
    const user = userEvent.setup();
    const seen = renderHost({
      initial: { kind: 'event', value: newDraft({ title: 'Plan', ...draft }) },
      calendarZone: zone,
    });
    await user.click(screen.getByRole('button', { name: 'Create event' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(changes.received).toHaveLength(0);
    expect(seen.saved).toHaveLength(0);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Create event' })).toBeEnabled();
  });

  it('hands the grid a copy that names the id and version the service gave the new event', async () => {
    const user = userEvent.setup();
    changes.keepVersions({});
    const seen = renderHost({ initial: { kind: 'event', value: newDraft({ title: 'Plan' }) } });
    await user.click(screen.getByRole('button', { name: 'Create event' }));
    await waitFor(() => expect(seen.closed).toBe(1));
    expect(seen.saved[0]!.event).toMatchObject({ id: 'local-1', etag: '"1"', source: { eventId: 'created-1' } });
  });

  it('shows the service’s error and keeps the draft', async () => {
    const user = userEvent.setup();
    changes.reply(403, { error: 'You can’t add events to this calendar.' });
    const seen = renderHost({ initial: { kind: 'event', value: newDraft({ title: 'Plan' }) } });
    // Return in a single-line field saves.
    await user.type(screen.getByRole('textbox', { name: 'Location' }), '{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('You can’t add events to this calendar.');
    expect(seen.status).toEqual(['You can’t add events to this calendar.']);
    expect(screen.getByRole('textbox', { name: 'Title' })).toHaveValue('Plan');
    expect(seen.closed).toBe(0);
  });

  it('writes weekly rules from the repeat controls and sends them', async () => {
    const user = userEvent.setup();
    renderHost({ initial: { kind: 'event', value: newDraft({ title: 'Gym' }) } });
    await user.click(screen.getByRole('button', { name: 'More' }));
    await user.click(screen.getByRole('button', { name: 'Repeat & time zone' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Repeat' }), 'Weekly');
    const rules = screen.getByRole('textbox', { name: 'Advanced recurrence rules' });
    expect(rules).toHaveValue('RRULE:FREQ=WEEKLY;INTERVAL=1');
    expect(screen.getByRole('switch', { name: 'Wed' })).toHaveAttribute('aria-checked', 'true');
    await user.click(screen.getByRole('switch', { name: 'Fri' }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Repeat ending' }), 'After a number of events');
    expect(rules).toHaveValue('RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=WE,FR;COUNT=10');
    // Typed text, line break included, stays as typed.
    await user.type(rules, '{Enter}');
    expect(rules).toHaveValue('RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=WE,FR;COUNT=10\n');
    await user.type(rules, 'EXDATE:20261021T080000Z');
    await user.click(screen.getByRole('button', { name: 'Create event' }));
    await waitFor(() => expect(changes.received).toHaveLength(1));
    expect(changeBody().recurrenceRules).toEqual([
      'RRULE:FREQ=WEEKLY;INTERVAL=1;BYDAY=WE,FR;COUNT=10',
      'EXDATE:20261021T080000Z',
    ]);
  });

  it('wraps Tab and Shift+Tab around inside the dialog', () => {
    renderHost({ initial: { kind: 'event', value: newDraft({ title: 'Plan' }) } });
    const close = screen.getByRole('button', { name: 'Close editor' });
    const submit = screen.getByRole('button', { name: 'Create event' });
    close.focus();
    fireEvent.keyDown(close, { key: 'Tab', shiftKey: true });
    expect(submit).toHaveFocus();
    fireEvent.keyDown(submit, { key: 'Tab' });
    expect(close).toHaveFocus();
  });

  it('refuses a repeat end date while the event zone is unknown', async () => {
    const user = userEvent.setup();
    renderHost({
      initial: { kind: 'event', value: newDraft({ title: 'Gym', recurrenceRules: ['RRULE:FREQ=DAILY;INTERVAL=1'] }) },
    });
    await user.click(screen.getByRole('button', { name: 'Repeat & time zone' }));
    const zone = screen.getByRole('combobox', { name: 'Event time zone' });
    expect(zone).toHaveValue('Europe/Lisbon');
    fireEvent.change(zone, { target: { value: 'Mars/Olympus' } });
    await user.selectOptions(screen.getByRole('combobox', { name: 'Repeat ending' }), 'On a date');
    expect(screen.getByRole('alert')).toHaveTextContent('Choose a valid time zone first.');
    expect(screen.getByRole('textbox', { name: 'Advanced recurrence rules' })).toHaveValue(
      'RRULE:FREQ=DAILY;INTERVAL=1',
    );
    expect(screen.getByRole('combobox', { name: 'Repeat ending' })).toHaveValue('never');

    fireEvent.change(zone, { target: { value: 'Europe/Helsinki' } });
    await user.selectOptions(screen.getByRole('combobox', { name: 'Repeat ending' }), 'On a date');
    // 90 days after 2026-10-14, to its last second in Helsinki.
    expect(screen.getByRole('textbox', { name: 'Advanced recurrence rules' })).toHaveValue(
      'RRULE:FREQ=DAILY;INTERVAL=1;UNTIL=20270112T215959Z',
    );
    expect(screen.getByLabelText('Repeat until')).toHaveValue('2027-01-12');
  });
});

describe('EventEditor for an existing event', () => {
  it('loads details, merges them into the draft and saves an update with the etag', async () => {
    const user = userEvent.setup();
    const seen = renderHost({ initial: { kind: 'event', value: draftFromGridEvent(standup) }, gridEvents: [standup] });
    expect(screen.getByRole('heading', { name: 'Edit event' })).toBeInTheDocument();
    const pending = await details.nextRequest();
    expect(pending.url.pathname + pending.url.search).toBe(
      '/api/google/events/details?accountId=acc-1&calendarId=work&eventId=g-1',
    );
    expect(screen.getByRole('button', { name: 'Loading details…' })).toBeDisabled();
    expect(screen.getByRole('textbox', { name: 'Title' })).toHaveFocus();

    pending.respond(200, {
      event: { start: { dateTime: '2026-10-14T08:00:00Z' }, end: { dateTime: '2026-10-14T08:45:00Z' } },
      features: { location: 'Room 4', reminderMinutes: 15 },
      etag: '"v7"',
    });
    const save = await screen.findByRole('button', { name: 'Save event' });
    expect(screen.getByRole('textbox', { name: 'Location' })).toHaveValue('Room 4');
    expect(screen.getByText('45 min')).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Reminder' })).toHaveDisplayValue('15 minutes before');
    expect(screen.getByRole('combobox', { name: 'Calendar' })).toBeDisabled();

    await user.click(save);
    await waitFor(() => expect(seen.closed).toBe(1));
    expect(changeBody()).toMatchObject({
      action: 'update',
      eventId: 'g-1',
      // 9:00 in Lisbon, as the details said, goes back unchanged.
      start: '2026-10-14T08:00:00.000Z',
      end: '2026-10-14T08:45:00.000Z',
      location: 'Room 4',
      reminderMinutes: 15,
      etag: '"v7"',
      requestId: 'feed-1',
      colorId: '2',
    });
    expect(seen.announced).toEqual(['Standup saved.']);
  });

  it('shows an event in its own zone and saves it there, keeping its instants', async () => {
    const user = userEvent.setup();
    // Monday 09:00–10:00 in Tokyo, on a calendar shown in New York (Sunday 20:00 there).
    const tokyo: GridEvent = {
      ...standup,
      date: '2026-10-18',
      start: 1200,
      end: 1260,
      timeZone: 'America/New_York',
      eventTimeZone: 'Asia/Tokyo',
      loadedStart: '2026-10-19T09:00:00+09:00',
      loadedEnd: '2026-10-19T10:00:00+09:00',
    };
    const seen = renderHost({
      initial: { kind: 'event', value: draftFromGridEvent(tokyo) },
      gridEvents: [tokyo],
      calendarZone: 'America/New_York',
    });
    (await details.nextRequest()).respond(200, {
      event: { start: { dateTime: '2026-10-19T09:00:00+09:00' }, end: { dateTime: '2026-10-19T10:00:00+09:00' } },
      features: { timeZone: 'Asia/Tokyo' },
      etag: '"4"',
    });
    await screen.findByRole('button', { name: 'Save event' });
    expect(screen.getByLabelText('Start time')).toHaveValue('09:00');
    await user.click(screen.getByRole('button', { name: 'More' }));
    await user.click(screen.getByRole('button', { name: 'Repeat & time zone' }));
    expect(screen.getByRole('combobox', { name: 'Event time zone' })).toHaveValue('Asia/Tokyo');

    await user.type(screen.getByRole('textbox', { name: 'Title' }), ' moved');
    await user.click(screen.getByRole('button', { name: 'Save event' }));
    await waitFor(() => expect(seen.closed).toBe(1));
    expect(changeBody()).toMatchObject({
      title: 'Standup moved',
      start: '2026-10-19T00:00:00.000Z',
      end: '2026-10-19T01:00:00.000Z',
      timeZone: 'Asia/Tokyo',
      etag: '"4"',
    });
    // The grid gets it back in the calendar zone, still naming its own zone.
    expect(seen.saved[0]!.event).toMatchObject({
      date: '2026-10-18',
      start: 1200,
      end: 1260,
      timeZone: 'America/New_York',
      eventTimeZone: 'Asia/Tokyo',
    });
  });

  it('saves a renamed event at the second 02:30 of a Berlin autumn night without moving it', async () => {
    const user = userEvent.setup();
    const second: GridEvent = {
      ...standup,
      date: '2026-10-25',
      start: 150,
      end: 210,
      timeZone: 'Europe/Berlin',
      eventTimeZone: 'Europe/Berlin',
      loadedStart: '2026-10-25T01:30:00Z',
      loadedEnd: '2026-10-25T02:30:00Z',
    };
    const seen = renderHost({
      initial: { kind: 'event', value: draftFromGridEvent(second) },
      gridEvents: [second],
      calendarZone: 'Europe/Berlin',
    });
    (await details.nextRequest()).respond(200, {
      event: { start: { dateTime: '2026-10-25T02:30:00+01:00' }, end: { dateTime: '2026-10-25T03:30:00+01:00' } },
      features: { timeZone: 'Europe/Berlin' },
    });
    await screen.findByRole('button', { name: 'Save event' });
    await user.type(screen.getByRole('textbox', { name: 'Title' }), '!');
    await user.click(screen.getByRole('button', { name: 'Save event' }));
    await waitFor(() => expect(seen.closed).toBe(1));
    expect(changeBody()).toMatchObject({
      start: '2026-10-25T01:30:00.000Z',
      end: '2026-10-25T02:30:00.000Z',
      timeZone: 'Europe/Berlin',
    });
  });

  it('deletes the event and announces it', async () => {
    const user = userEvent.setup();
    const seen = renderHost({ initial: { kind: 'event', value: draftFromGridEvent(standup) }, gridEvents: [standup] });
    (await details.nextRequest()).respond(500, {});
    expect(await screen.findByRole('alert')).toHaveTextContent('Couldn’t load event details.');
    // A failed details load leaves the event editable.
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(seen.closed).toBe(1));
    expect(changeBody()).toMatchObject({ action: 'delete', eventId: 'g-1', requestId: 'feed-1' });
    expect(seen.deleted.map((event) => event.id)).toEqual(['feed-1']);
    expect(seen.announced).toEqual(['Standup deleted.']);
  });

  it('cancels the details of an event left before they arrive', async () => {
    const seen = renderHost({ initial: { kind: 'event', value: draftFromGridEvent(standup) }, gridEvents: [standup] });
    const first = await details.nextRequest();
    const other: EventDraft = {
      ...draftFromGridEvent(standup),
      id: 'feed-2',
      title: 'Review',
      source: { accountId: 'acc-1', calendarId: 'work', eventId: 'g-2' },
    };
    act(() => seen.editor!.open({ kind: 'event', value: other }));
    const second = await details.nextRequest();
    expect(second.url.searchParams.get('eventId')).toBe('g-2');
    await waitFor(() => expect(first.open).toBe(false));
    first.respond(200, { features: { location: 'Wrong room' } });
    second.respond(200, { features: { location: 'Right room' } });
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'Location' })).toHaveValue('Right room'));
    expect(screen.getByRole('textbox', { name: 'Title' })).toHaveValue('Review');
  });

  it('locks the repeat controls of an occurrence until the scope covers the series', async () => {
    const user = userEvent.setup();
    const occurrence: EventDraft = {
      ...draftFromGridEvent(standup),
      recurringEventId: 'series-1',
      recurrenceRules: ['RRULE:FREQ=WEEKLY;BYSETPOS=-1'],
      source: { accountId: 'apple:me', calendarId: 'home', eventId: 'g-1_20261014' },
    };
    renderHost({ initial: { kind: 'event', value: occurrence }, gridEvents: [standup] });
    (await details.nextRequest()).respond(200, {});
    await screen.findByRole('button', { name: 'Save event' });
    // "More" opens by itself for an occurrence.
    await user.click(screen.getByRole('button', { name: 'Repeat & time zone' }));
    expect(
      screen.getByText('Choose the entire series or following events to change its repeat pattern.'),
    ).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Repeat' })).toBeDisabled();
    expect(screen.getByRole('option', { name: 'This and following events' })).toBeDisabled();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Apply changes to' }), 'The entire series');
    expect(
      screen.getByText('If you move the series to a different day, check its repeat pattern too.'),
    ).toBeInTheDocument();
    const interval = screen.getByRole('spinbutton', { name: 'Repeat interval' });
    expect(interval).toBeEnabled();
    fireEvent.change(interval, { target: { value: '2' } });
    expect(screen.getByRole('textbox', { name: 'Advanced recurrence rules' })).toHaveValue(
      'RRULE:FREQ=WEEKLY;BYSETPOS=-1;INTERVAL=2',
    );
    await user.click(screen.getByRole('button', { name: 'Save event' }));
    await waitFor(() => expect(changes.received).toHaveLength(1));
    expect(changeBody()).toMatchObject({
      recurrenceScope: 'series',
      recurrenceRules: ['RRULE:FREQ=WEEKLY;BYSETPOS=-1;INTERVAL=2'],
    });
  });
});

describe('closing', () => {
  // jsdom has no Web Animations; the platform's animate is stood in for so the
  // closing phase can be observed and ended on cue.
  function controllableAnimation() {
    const animation = { onfinish: null as (() => void) | null, oncancel: null as (() => void) | null };
    const animate = vi.fn(() => animation);
    Object.defineProperty(HTMLElement.prototype, 'animate', { value: animate, configurable: true });
    return { animation, animate };
  }
  afterEach(() => {
    delete (HTMLElement.prototype as Partial<HTMLElement>).animate;
  });

  it('Escape starts the animated close, which ends the dialog when the animation finishes', async () => {
    const { animation, animate } = controllableAnimation();
    const user = userEvent.setup();
    const seen = renderHost({ initial: { kind: 'event', value: newDraft({ title: 'Plan' }) } });
    await user.keyboard('{Escape}');
    expect(animate).toHaveBeenCalledWith([{ opacity: 0, transform: 'translateY(8px) scale(0.985)' }], {
      duration: 160,
      easing: 'cubic-bezier(0.4, 0, 1, 1)',
      fill: 'forwards',
    });
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(animate).toHaveBeenCalledTimes(1);
    act(() => animation.onfinish?.());
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(seen.closed).toBe(1);
  });

  it('a click on the heading keeps the focus inside: Escape still closes, Tab goes in', async () => {
    const user = userEvent.setup();
    const seen = renderHost({ initial: { kind: 'event', value: newDraft({ title: 'Plan' }) } });
    await user.click(screen.getByRole('heading', { name: 'New event' }));
    expect(screen.getByRole('dialog')).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole('dialog')).toContainElement(document.activeElement as HTMLElement);
    await user.click(screen.getByRole('heading', { name: 'New event' }));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(seen.closed).toBe(1);
  });

  it('Escape does nothing while the panel is busy', async () => {
    const { animate } = controllableAnimation();
    const user = userEvent.setup();
    const seen = renderHost({ initial: { kind: 'event', value: newDraft({ title: 'Plan' }) } });
    act(() => seen.editor!.setBusy(true));
    await user.keyboard('{Escape}');
    expect(animate).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Create event' })).toBeDisabled();
    act(() => seen.editor!.setBusy(false));
    await user.keyboard('{Escape}');
    expect(animate).toHaveBeenCalledTimes(1);
  });
});

describe('task kind', () => {
  const task: Task = { id: 'task-known', title: 'Call the bank', done: false, group: 'Today' };

  it('saves the task with its list and trimmed title', async () => {
    const user = userEvent.setup();
    const seen = renderHost({ initial: { kind: 'task', value: { ...task, title: 'Call the bank  ' } } });
    expect(screen.getByRole('heading', { name: 'Edit task' })).toBeInTheDocument();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Task list' }), 'Upcoming');
    await user.click(screen.getByRole('button', { name: 'Save task' }));
    expect(seen.savedTasks).toEqual([{ ...task, group: 'Upcoming' }]);
    expect(seen.closed).toBe(1);
  });

  it('turns into a new event from 9 to 10 on the selected day and hands the task back on save', async () => {
    const user = userEvent.setup();
    const seen = renderHost({ initial: { kind: 'task', value: task } });
    await user.click(screen.getByRole('button', { name: 'Schedule on calendar' }));
    expect(screen.getByRole('heading', { name: 'New event' })).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: 'Title' })).toHaveValue('Call the bank');
    await user.click(screen.getByRole('button', { name: 'Create event' }));
    await waitFor(() => expect(seen.closed).toBe(1));
    expect(changeBody()).toMatchObject({
      action: 'create',
      calendarId: 'work',
      start: '2026-10-16T08:00:00.000Z',
      end: '2026-10-16T09:00:00.000Z',
    });
    expect(seen.saved[0]!.sourceTask).toBe('task-known');
  });
});
