// The pure model of a pointer gesture on the timed grid: press, movement and
// release as functions of explicit inputs (the cell under the pointer, whether
// the pointer is over the sidebar, the travel since the press). The hook feeds
// it DOM events; nothing here reads the DOM, so every rule is a table test.
import type { ChangeableEvent } from '../change';
import {
  MINUTES_PER_DAY,
  QUARTER_HOUR,
  clampValue,
  placeSpan,
  snapMinute,
  type LocalDate,
  type MinuteOfDay,
} from '../time';
import { HOUR_HEIGHT } from '../view';
import type { GridCell } from './geometry';
import { endsAtText, movedToTasksText, scheduledText } from './texts';

/** Anything the grid can draw and the change request can carry. */
export type ManipulableEvent = ChangeableEvent;

export type DragKind = 'create' | 'move' | 'resize';

/** Straight-line travel, in pixels, before a press becomes a drag. */
export const DRAG_THRESHOLD = 5;
/** Length of a drawn event at the press, before the pointer moves. */
export const CLICK_CREATE_MINUTES = 30;
/** Length of the template a create gesture starts from. */
export const TEMPLATE_MINUTES = 60;
/** Keyboard activation of a day opens 9:00–10:00. */
export const KEYBOARD_CREATE_START = 540;
export const KEYBOARD_CREATE_END = 600;

export interface Point {
  x: number;
  y: number;
}

export interface DragState<E extends ManipulableEvent = ManipulableEvent> {
  kind: DragKind;
  origin: Point;
  /** Set once the pointer has travelled DRAG_THRESHOLD pixels; never cleared. */
  moved: boolean;
  /** The pressed event (move, resize) or the new event template (create). */
  event: E;
  /** Move only: the minute under the pointer at the press minus the event's start. */
  grabOffset: number;
}

export interface DragGhost<E extends ManipulableEvent = ManipulableEvent> {
  /** The event as the gesture would leave it. */
  event: E;
  /** The gesture would drop the event onto the task list. */
  toTasks: boolean;
}

export interface Gesture<E extends ManipulableEvent = ManipulableEvent> {
  drag: DragState<E>;
  ghost: DragGhost<E> | null;
}

/** One pointer position as the host reads it. */
export interface PointerSample extends Point {
  cell: GridCell | null;
  /** The point lies inside the sidebar's rectangle. */
  inSidebar: boolean;
}

export type NewEventTemplate<E extends ManipulableEvent> = (date: LocalDate, start: MinuteOfDay, end: MinuteOfDay) => E;

export type DragOutcome<E extends ManipulableEvent = ManipulableEvent> =
  | { kind: 'none' }
  | { kind: 'open-editor'; event: E }
  | { kind: 'update'; previous: E; event: E; announcement: string }
  | { kind: 'to-tasks'; event: E; announcement: string };

const endAfter = (start: MinuteOfDay, minutes: number) => Math.min(start + minutes, MINUTES_PER_DAY);
const withSpan = <E extends ManipulableEvent>(event: E, date: LocalDate, start: MinuteOfDay, end: MinuteOfDay): E => ({
  ...event,
  date,
  start,
  end,
});

/** A press on an empty cell: the template runs an hour, the ghost shows half of one at once. */
export function pressCell<E extends ManipulableEvent>(
  cell: GridCell | null,
  at: Point,
  template: NewEventTemplate<E>,
): Gesture<E> | null {
  if (!cell) return null;
  const event = template(cell.date, cell.minute, endAfter(cell.minute, TEMPLATE_MINUTES));
  return {
    drag: { kind: 'create', origin: { x: at.x, y: at.y }, moved: false, event, grabOffset: 0 },
    ghost: {
      event: withSpan(event, cell.date, cell.minute, endAfter(cell.minute, CLICK_CREATE_MINUTES)),
      toTasks: false,
    },
  };
}

/** A press on an event's body (move) or its bottom handle (resize). */
export function pressEvent<E extends ManipulableEvent>(
  kind: 'move' | 'resize',
  event: E,
  cell: GridCell | null,
  at: Point,
): Gesture<E> {
  const grabOffset = kind === 'move' && cell ? cell.minute - event.start : 0;
  return { drag: { kind, origin: { x: at.x, y: at.y }, moved: false, event, grabOffset }, ghost: null };
}

/** The event as the drag would leave it at this pointer position, or null for no ghost. */
function ghostAt<E extends ManipulableEvent>(drag: DragState<E>, sample: PointerSample): DragGhost<E> | null {
  const { event } = drag;
  if (drag.kind === 'move' && sample.inSidebar) return { event, toTasks: true };
  const { cell } = sample;
  if (!cell) return null;
  switch (drag.kind) {
    case 'create': {
      // The press minute is the template's start; the day stays the pressed one.
      const start = Math.min(event.start, cell.minute);
      const end = Math.min(Math.max(event.start, cell.minute, start + QUARTER_HOUR), MINUTES_PER_DAY);
      return { event: withSpan(event, event.date, start, end), toTasks: false };
    }
    case 'resize': {
      const travelled = ((sample.y - drag.origin.y) / HOUR_HEIGHT) * 60;
      const end = clampValue(snapMinute(event.end + travelled), event.start + QUARTER_HOUR, MINUTES_PER_DAY);
      return { event: withSpan(event, event.date, event.start, end), toTasks: false };
    }
    case 'move': {
      const span = placeSpan(cell.minute - drag.grabOffset, event.end - event.start, 0, MINUTES_PER_DAY);
      return { event: withSpan(event, cell.date, span.start, span.end), toTasks: false };
    }
  }
}

/**
 * The gesture after the pointer reached `sample`. Below the threshold nothing
 * changes (the same object comes back, so a host can skip a render).
 */
export function dragTo<E extends ManipulableEvent>(gesture: Gesture<E>, sample: PointerSample): Gesture<E> {
  const { drag } = gesture;
  if (!drag.moved && Math.hypot(sample.x - drag.origin.x, sample.y - drag.origin.y) < DRAG_THRESHOLD) {
    return gesture;
  }
  const moved = drag.moved ? drag : { ...drag, moved: true };
  return { drag: moved, ghost: ghostAt(moved, sample) };
}

/** What a release at `sample` does; the gesture ends with it whatever the outcome. */
export function release<E extends ManipulableEvent>(gesture: Gesture<E>, sample: PointerSample): DragOutcome<E> {
  const { drag, ghost } = dragTo(gesture, sample);
  if (!drag.moved) {
    if (drag.kind === 'move') return { kind: 'open-editor', event: { ...drag.event } };
    if (drag.kind === 'create' && ghost) return { kind: 'open-editor', event: ghost.event };
    return { kind: 'none' };
  }
  if (!ghost) return { kind: 'none' };
  if (drag.kind === 'create') return { kind: 'open-editor', event: ghost.event };
  if (ghost.toTasks) return { kind: 'to-tasks', event: drag.event, announcement: movedToTasksText(drag.event) };
  return { kind: 'update', previous: drag.event, event: ghost.event, announcement: scheduledText(ghost.event) };
}

/**
 * Up or Down on an event's handle: a quarter hour shorter or longer, without
 * snapping, never under a quarter hour nor past midnight. An unchanged end is
 * still a change to send, so the user always hears what happened.
 */
export function resizeByKey<E extends ManipulableEvent>(
  event: E,
  key: string,
): { event: E; announcement: string } | null {
  if (key !== 'ArrowUp' && key !== 'ArrowDown') return null;
  const step = key === 'ArrowDown' ? QUARTER_HOUR : -QUARTER_HOUR;
  const end = clampValue(event.end + step, event.start + QUARTER_HOUR, MINUTES_PER_DAY);
  const resized = withSpan(event, event.date, event.start, end);
  return { event: resized, announcement: endsAtText(resized) };
}
