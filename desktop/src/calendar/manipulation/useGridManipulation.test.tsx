import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createSendEventChange, followStep, type ChangeableEvent } from '../change';
import { startChangeServer, type ChangeServer } from '../../testing';
import { newEventDraft } from '../editor';
import { DragGhost } from './DragGhost';
import { ResizeHandle } from './ResizeHandle';
import { cellFromRect } from './geometry';
import { useGridManipulation } from './useGridManipulation';

// jsdom lays nothing out, so the grid's rectangle is a fixed mapping: three
// 100 px columns from the window's left edge, minute m at m / 60 × 69 px.
const DAYS = ['2026-10-14', '2026-10-15', '2026-10-16'];
const SURFACE = { left: 0, top: 0, width: 300, height: 1656 };
const SIDEBAR = { left: 400, top: 0, width: 200, height: 800 };
const yOf = (minute: number) => (minute / 60) * 69;
const xOf = (column: number) => column * 100 + 50;
const ZONE = 'Europe/Lisbon';

const planning: ChangeableEvent = {
  id: 'ev-1',
  title: 'Planning',
  date: '2026-10-14',
  start: 600,
  end: 720,
  color: 'coral',
  timeZone: ZONE,
  source: { accountId: 'acc-1', calendarId: 'cal-1', eventId: 'g-1' },
};

let server: ChangeServer;
beforeEach(async () => {
  server = await startChangeServer();
});
afterEach(async () => {
  await server.close();
});

/** A small grid host: real state for events, tasks, editor and announcements, and the real change request. */
function Grid({ initial = planning }: { initial?: ChangeableEvent }) {
  const [events, setEvents] = useState<ChangeableEvent[]>([initial]);
  const [tasks, setTasks] = useState<string[]>([]);
  const [said, setSaid] = useState('');
  const [status, setStatus] = useState('');
  const [draft, setDraft] = useState<ChangeableEvent | null>(null);
  const [sendEventChange] = useState(() =>
    createSendEventChange({
      request: server.request,
      afterSuccess: () => {},
      setWarning: () => {},
      setStatus,
      setEditorError: () => {},
      deviceZone: () => ZONE,
      // As the calendar view does: the grid's copies follow each accepted change.
      onStep: (step) => setEvents((list) => list.map((event) => followStep(event, step))),
    }),
  );
  const grid = useGridManipulation<ChangeableEvent>({
    cellAt: (x, y) => cellFromRect(SURFACE, DAYS, x, y),
    sidebarRect: () => SIDEBAR,
    onOpenEditor: setDraft,
    sendEventChange,
    addTaskWithoutUndo: (title) => setTasks((list) => [...list, title]),
    replaceOnGrid: (oldId, event) =>
      setEvents((list) => [...list.filter((e) => e.id !== oldId), ...(event ? [event] : [])]),
    announce: setSaid,
    newEventTemplate: (date, start, end) => newEventDraft({ date, start, end, calendars: [], calendarZone: ZONE }),
  });
  return (
    <div>
      {DAYS.map((day) => (
        <button key={day} type="button" aria-label={`Create event on ${day}`} {...grid.columnHandlers(day)} />
      ))}
      {events.map((event) => (
        <div
          key={event.id}
          role="group"
          aria-label={event.title}
          tabIndex={0}
          className={grid.isDragged(event.id) ? 'is-dragged' : undefined}
          data-span={`${event.date} ${event.start}-${event.end}`}
          {...grid.eventHandlers(event)}
        >
          <ResizeHandle event={event} handlers={grid.handleHandlers(event)} />
        </div>
      ))}
      <DragGhost ghost={grid.ghost} days={DAYS} />
      <ul aria-label="Your tasks">
        {tasks.map((title) => (
          <li key={title}>{title}</li>
        ))}
      </ul>
      <p role="status">{said}</p>
      <p aria-label="Status line">{status}</p>
      {draft && <p aria-label="Editor">{`${draft.date} ${draft.start}-${draft.end}`}</p>}
    </div>
  );
}

const ghost = () => document.querySelector('.calendar-drag-ghost');
const press = (element: Element, x: number, y: number, button = 0) =>
  fireEvent.pointerDown(element, { pointerId: 1, button, clientX: x, clientY: y });
const moveTo = (x: number, y: number) => fireEvent.pointerMove(window, { pointerId: 1, clientX: x, clientY: y });
const releaseAt = (x: number, y: number) => fireEvent.pointerUp(window, { pointerId: 1, clientX: x, clientY: y });

describe('useGridManipulation', () => {
  it('moves an event to another day and resizes it by its handle, sending each change', async () => {
    render(<Grid />);
    const box = screen.getByRole('group', { name: 'Planning' });
    press(box, xOf(0), yOf(660));
    moveTo(xOf(1), yOf(900));
    expect(ghost()).toHaveTextContent('Planning2 PM – 4 PM');
    expect(box).toHaveClass('is-dragged');
    releaseAt(xOf(1), yOf(900));

    expect(ghost()).toBeNull();
    expect(screen.getByRole('group', { name: 'Planning' })).toHaveAttribute('data-span', '2026-10-15 840-960');
    expect(screen.getByRole('group', { name: 'Planning' })).not.toHaveClass('is-dragged');
    expect(screen.getByRole('status')).toHaveTextContent('Planning scheduled for Thursday, 2 PM.');
    await waitFor(() => expect(server.received).toHaveLength(1));
    expect(server.received[0]!.body).toMatchObject({
      action: 'update',
      eventId: 'g-1',
      start: '2026-10-15T13:00:00.000Z',
      end: '2026-10-15T15:00:00.000Z',
    });

    // The handle inside the box resizes; its press must not also start a move.
    press(screen.getByRole('button', { name: 'Resize Planning, Thursday' }), xOf(1), yOf(958));
    moveTo(xOf(2), yOf(1018));
    expect(ghost()).toHaveTextContent('Planning2 PM – 5 PM');
    releaseAt(xOf(2), yOf(1018));
    expect(screen.getByRole('group', { name: 'Planning' })).toHaveAttribute('data-span', '2026-10-15 840-1020');
    await waitFor(() => expect(server.received).toHaveLength(2));
    expect(server.received[1]!.body).toMatchObject({ action: 'update', end: '2026-10-15T16:00:00.000Z' });
  });

  it('Escape, a lost capture and other buttons end or start nothing; the handle resizes by keyboard', async () => {
    render(<Grid />);
    const box = screen.getByRole('group', { name: 'Planning' });

    press(box, xOf(0), yOf(660));
    moveTo(xOf(2), yOf(900));
    expect(ghost()).not.toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(ghost()).toBeNull();
    expect(box).not.toHaveClass('is-dragged');
    releaseAt(xOf(2), yOf(900));

    press(box, xOf(0), yOf(660));
    moveTo(xOf(1), yOf(700));
    fireEvent(box, new PointerEvent('lostpointercapture', { pointerId: 1 }));
    expect(ghost()).toBeNull();
    releaseAt(xOf(1), yOf(700));

    press(box, xOf(0), yOf(660), 2);
    moveTo(xOf(1), yOf(900));
    expect(ghost()).toBeNull();
    releaseAt(xOf(1), yOf(900));
    expect(box).toHaveAttribute('data-span', '2026-10-14 600-720');

    fireEvent.keyDown(screen.getByRole('button', { name: 'Resize Planning, Wednesday' }), { key: 'ArrowUp' });
    expect(screen.getByRole('group', { name: 'Planning' })).toHaveAttribute('data-span', '2026-10-14 600-705');
    expect(screen.getByRole('status')).toHaveTextContent('Planning now ends at 11:45 AM.');
    // The keyboard resize is the only request: none of the ended drags sent one.
    await waitFor(() => expect(server.received).toHaveLength(1));
    expect(server.received[0]!.body).toMatchObject({ action: 'update', end: '2026-10-14T10:45:00.000Z' });
  });

  it('a click on an empty slot opens a half hour, keyboard activation 9–10, and a drop on the sidebar makes a task', async () => {
    render(<Grid />);
    const column = screen.getByRole('button', { name: 'Create event on 2026-10-14' });
    press(column, xOf(0), yOf(600) + 1);
    expect(ghost()).toHaveTextContent('New event10 AM – 10:30 AM');
    releaseAt(xOf(0) + 3, yOf(600) + 3);
    expect(screen.getByLabelText('Editor')).toHaveTextContent('2026-10-14 600-630');

    fireEvent.click(screen.getByRole('button', { name: 'Create event on 2026-10-16' }), { detail: 0 });
    expect(screen.getByLabelText('Editor')).toHaveTextContent('2026-10-16 540-600');

    press(screen.getByRole('group', { name: 'Planning' }), xOf(0), yOf(660));
    moveTo(450, 100);
    expect(ghost()).toHaveClass('is-to-tasks');
    act(() => {
      releaseAt(460, 120);
    });
    expect(screen.queryByRole('group', { name: 'Planning' })).toBeNull();
    expect(within(screen.getByRole('list', { name: 'Your tasks' })).getByText('Planning')).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('Planning moved to your tasks.');
    await waitFor(() => expect(server.received).toHaveLength(1));
    expect(server.received[0]!.body).toMatchObject({ action: 'delete', eventId: 'g-1' });
  });

  it('two quick keyboard resizes and a move each name the version the service gave the one before', async () => {
    server.keepVersions({ 'g-1': 1 });
    render(<Grid initial={{ ...planning, etag: '"1"' }} />);
    const handle = () => screen.getByRole('button', { name: 'Resize Planning, Wednesday' });
    // Down twice without waiting, as a held key does: the second press starts before the first is answered.
    fireEvent.keyDown(handle(), { key: 'ArrowDown' });
    fireEvent.keyDown(handle(), { key: 'ArrowDown' });
    expect(screen.getByRole('group', { name: 'Planning' })).toHaveAttribute('data-span', '2026-10-14 600-750');
    await waitFor(() => expect(server.received).toHaveLength(2));
    expect(server.received.map((request) => (request.body as { etag?: string; end: string }).etag)).toEqual([
      '"1"',
      '"2"',
    ]);
    expect(server.received[1]!.body).toMatchObject({ end: '2026-10-14T11:30:00.000Z' });

    press(screen.getByRole('group', { name: 'Planning' }), xOf(0), yOf(660));
    releaseAt(xOf(1), yOf(660));
    await waitFor(() => expect(server.received).toHaveLength(3));
    expect(server.received[2]!.body).toMatchObject({ etag: '"3"', start: '2026-10-15T09:00:00.000Z' });
    await waitFor(() =>
      expect(screen.getByRole('group', { name: 'Planning' })).toHaveAttribute('data-span', '2026-10-15 600-750'),
    );
    expect(screen.getByLabelText('Status line')).toBeEmptyDOMElement();
  });
});
