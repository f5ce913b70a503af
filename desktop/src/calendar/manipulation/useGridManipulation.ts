// Binds the gesture model to the DOM: the pressed element captures the pointer,
// and movement, release, cancellation and Escape are read on the window while
// a gesture runs. One gesture at a time; a second pointer is ignored.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from 'react';
import type { ChangeAction } from '../change';
import type { LocalDate } from '../time';
import type { GridCell, RectLike } from './geometry';
import { containsPoint } from './geometry';
import {
  KEYBOARD_CREATE_END,
  KEYBOARD_CREATE_START,
  dragTo,
  pressCell,
  pressEvent,
  release,
  resizeByKey,
  type DragGhost,
  type DragOutcome,
  type Gesture,
  type ManipulableEvent,
  type NewEventTemplate,
  type PointerSample,
} from './gesture';

export interface GridManipulationOptions<E extends ManipulableEvent> {
  /** The cell under a client point, or null outside the grid (see `cellFromRect`). */
  cellAt: (clientX: number, clientY: number) => GridCell | null;
  /** The sidebar's rectangle now, or null while it is closed. */
  sidebarRect: () => RectLike | null;
  onOpenEditor: (draft: E) => void;
  /** Called without waiting; the change protocol reports its own failures. */
  sendEventChange: (action: ChangeAction, event: E) => unknown;
  addTaskWithoutUndo: (title: string) => void;
  /** Removes the event with `oldId` from the grid and adds `event` when given. */
  replaceOnGrid: (oldId: string, event: E | null) => void;
  announce: (text: string) => void;
  newEventTemplate: NewEventTemplate<E>;
}

export interface ColumnHandlers {
  onPointerDown: (event: PointerEvent<HTMLElement>) => void;
  /** Keyboard activation only; pointer clicks are gestures. */
  onClick: (event: MouseEvent<HTMLElement>) => void;
}

export interface EventHandlers {
  onPointerDown: (event: PointerEvent<HTMLElement>) => void;
  onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
}

export interface GridManipulation<E extends ManipulableEvent> {
  ghost: DragGhost<E> | null;
  /** The event a running drag moves or resizes; the grid draws it faded. */
  draggingEventId: string | null;
  isDragged: (id: string) => boolean;
  /** A move is over the sidebar, which shows itself as a drop target. */
  overTasks: boolean;
  columnHandlers: (date: LocalDate) => ColumnHandlers;
  eventHandlers: (event: E) => EventHandlers;
  handleHandlers: (event: E) => EventHandlers;
  onHandleKeyDown: (event: E, key: KeyboardEvent<HTMLElement>) => void;
}

interface Running<E extends ManipulableEvent> {
  gesture: Gesture<E>;
  element: Element;
  pointerId: number;
  detach: () => void;
}

interface Shown<E extends ManipulableEvent> {
  ghost: DragGhost<E> | null;
  draggingEventId: string | null;
}

const NOTHING_SHOWN = { ghost: null, draggingEventId: null };

/** Only the primary button starts a gesture; a second pointer never does (see the running check). */
const isPrimaryPress = (press: PointerEvent<HTMLElement>) => press.button === 0;

function shownOf<E extends ManipulableEvent>(gesture: Gesture<E>): Shown<E> {
  const { drag } = gesture;
  return {
    ghost: gesture.ghost,
    draggingEventId: drag.moved && drag.kind !== 'create' ? drag.event.id : null,
  };
}

function sameGhost<E extends ManipulableEvent>(a: DragGhost<E> | null, b: DragGhost<E> | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return (
    a.toTasks === b.toTasks &&
    a.event.date === b.event.date &&
    a.event.start === b.event.start &&
    a.event.end === b.event.end
  );
}

export function useGridManipulation<E extends ManipulableEvent>(
  options: GridManipulationOptions<E>,
): GridManipulation<E> {
  // Handlers read the newest options through a ref, so the handler objects
  // handed to event boxes stay the same across renders and memoised boxes
  // do not redraw on every pointer move.
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const running = useRef<Running<E> | null>(null);
  const [shown, setShown] = useState<Shown<E>>(NOTHING_SHOWN);

  const sample = useCallback((x: number, y: number): PointerSample => {
    const { cellAt, sidebarRect } = optionsRef.current;
    return { x, y, cell: cellAt(x, y), inSidebar: containsPoint(sidebarRect(), x, y) };
  }, []);

  const finish = useCallback(() => {
    const current = running.current;
    if (!current) return;
    running.current = null;
    current.detach();
    // Escape ends a gesture while the element still holds the capture; the
    // lostpointercapture this fires finds no gesture and does nothing.
    if (current.element.hasPointerCapture?.(current.pointerId)) {
      current.element.releasePointerCapture(current.pointerId);
    }
    setShown(NOTHING_SHOWN);
  }, []);

  const apply = useCallback((outcome: DragOutcome<E>) => {
    const host = optionsRef.current;
    switch (outcome.kind) {
      case 'none':
        return;
      case 'open-editor':
        host.onOpenEditor(outcome.event);
        return;
      case 'update':
        host.replaceOnGrid(outcome.previous.id, outcome.event);
        void host.sendEventChange('update', outcome.event);
        host.announce(outcome.announcement);
        return;
      case 'to-tasks':
        host.replaceOnGrid(outcome.event.id, null);
        void host.sendEventChange('delete', outcome.event);
        host.addTaskWithoutUndo(outcome.event.title);
        host.announce(outcome.announcement);
        return;
    }
  }, []);

  const begin = useCallback(
    (gesture: Gesture<E>, press: PointerEvent<HTMLElement>) => {
      const element = press.currentTarget;
      const pointerId = press.pointerId;
      const ours = (event: globalThis.PointerEvent) => event.pointerId === pointerId;

      const onMove = (event: globalThis.PointerEvent) => {
        const current = running.current;
        if (!current || !ours(event)) return;
        const next = dragTo(current.gesture, sample(event.clientX, event.clientY));
        if (next === current.gesture) return;
        const before = shownOf(current.gesture);
        current.gesture = next;
        const after = shownOf(next);
        // Pointer moves come far more often than the quarter-hour ghost changes.
        if (!sameGhost(before.ghost, after.ghost) || before.draggingEventId !== after.draggingEventId) setShown(after);
      };
      const onUp = (event: globalThis.PointerEvent) => {
        const current = running.current;
        if (!current || !ours(event)) return;
        const outcome = release(current.gesture, sample(event.clientX, event.clientY));
        finish();
        apply(outcome);
      };
      const onCancel = (event: globalThis.PointerEvent) => {
        if (ours(event)) finish();
      };
      const onKey = (event: globalThis.KeyboardEvent) => {
        if (event.key === 'Escape') finish();
      };

      window.addEventListener('pointermove', onMove);
      window.addEventListener('pointerup', onUp);
      window.addEventListener('pointercancel', onCancel);
      window.addEventListener('keydown', onKey);
      element.addEventListener('lostpointercapture', onCancel as EventListener);
      running.current = {
        gesture,
        element,
        pointerId,
        detach: () => {
          window.removeEventListener('pointermove', onMove);
          window.removeEventListener('pointerup', onUp);
          window.removeEventListener('pointercancel', onCancel);
          window.removeEventListener('keydown', onKey);
          element.removeEventListener('lostpointercapture', onCancel as EventListener);
        },
      };
      try {
        element.setPointerCapture?.(pointerId);
      } catch {
        // The pointer is already gone (released between the press and this
        // call); the window listeners still see its pointerup or pointercancel.
      }
      setShown(shownOf(gesture));
    },
    [apply, finish, sample],
  );

  // A view that goes away mid-gesture must not leave window listeners behind.
  useEffect(() => () => running.current?.detach(), []);

  const columnCache = useRef(new Map<LocalDate, ColumnHandlers>());
  const eventCache = useRef(new WeakMap<E, EventHandlers>());
  const handleCache = useRef(new WeakMap<E, EventHandlers>());

  const columnHandlers = useCallback(
    (date: LocalDate): ColumnHandlers => {
      let handlers = columnCache.current.get(date);
      if (!handlers) {
        handlers = {
          onPointerDown: (press) => {
            if (!isPrimaryPress(press) || running.current) return;
            const gesture = pressCell(
              optionsRef.current.cellAt(press.clientX, press.clientY),
              { x: press.clientX, y: press.clientY },
              optionsRef.current.newEventTemplate,
            );
            if (!gesture) return;
            press.preventDefault();
            press.stopPropagation();
            begin(gesture, press);
          },
          onClick: (click) => {
            // A pointer click reports how many presses made it; keyboard
            // activation of a button reports none.
            if (click.detail !== 0) return;
            const { newEventTemplate, onOpenEditor } = optionsRef.current;
            onOpenEditor(newEventTemplate(date, KEYBOARD_CREATE_START, KEYBOARD_CREATE_END));
          },
        };
        if (columnCache.current.size > 64) columnCache.current.clear();
        columnCache.current.set(date, handlers);
      }
      return handlers;
    },
    [begin],
  );

  const onHandleKeyDown = useCallback((event: E, key: KeyboardEvent<HTMLElement>) => {
    const resized = resizeByKey(event, key.key);
    if (!resized) return;
    key.preventDefault();
    key.stopPropagation();
    const host = optionsRef.current;
    host.replaceOnGrid(event.id, resized.event);
    void host.sendEventChange('update', resized.event);
    host.announce(resized.announcement);
  }, []);

  const eventPress = useCallback(
    (kind: 'move' | 'resize', event: E) => (press: PointerEvent<HTMLElement>) => {
      if (!isPrimaryPress(press) || running.current) return;
      press.preventDefault();
      press.stopPropagation();
      const at = { x: press.clientX, y: press.clientY };
      begin(pressEvent(kind, event, optionsRef.current.cellAt(at.x, at.y), at), press);
    },
    [begin],
  );

  const eventHandlers = useCallback(
    (event: E): EventHandlers => {
      let handlers = eventCache.current.get(event);
      if (!handlers) {
        handlers = {
          onPointerDown: eventPress('move', event),
          onKeyDown: (key) => {
            // Keys on the handle inside the box are the handle's own.
            if (key.target !== key.currentTarget || key.repeat) return;
            if (key.key !== 'Enter' && key.key !== ' ') return;
            key.preventDefault();
            optionsRef.current.onOpenEditor({ ...event });
          },
        };
        eventCache.current.set(event, handlers);
      }
      return handlers;
    },
    [eventPress],
  );

  const handleHandlers = useCallback(
    (event: E): EventHandlers => {
      let handlers = handleCache.current.get(event);
      if (!handlers) {
        handlers = { onPointerDown: eventPress('resize', event), onKeyDown: (key) => onHandleKeyDown(event, key) };
        handleCache.current.set(event, handlers);
      }
      return handlers;
    },
    [eventPress, onHandleKeyDown],
  );

  const { ghost, draggingEventId } = shown;
  const isDragged = useCallback((id: string) => draggingEventId === id, [draggingEventId]);
  return {
    ghost,
    draggingEventId,
    isDragged,
    overTasks: ghost?.toTasks ?? false,
    columnHandlers,
    eventHandlers,
    handleHandlers,
    onHandleKeyDown,
  };
}
