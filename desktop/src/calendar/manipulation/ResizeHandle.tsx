// The bottom edge of an event box: dragged with the pointer, or stepped a
// quarter hour at a time with the Up and Down arrows.
import { weekdayName } from '../view';
import type { ManipulableEvent } from './gesture';
import { RESIZE_TITLE, resizeLabel } from './texts';
import type { EventHandlers } from './useGridManipulation';
import './manipulation.css';

interface ResizeHandleProps {
  event: Pick<ManipulableEvent, 'title' | 'date'>;
  handlers: EventHandlers;
}

export function ResizeHandle({ event, handlers }: ResizeHandleProps) {
  return (
    <button
      type="button"
      className="calendar-resize-handle"
      aria-label={resizeLabel(event.title, weekdayName(event.date))}
      title={RESIZE_TITLE}
      onPointerDown={handlers.onPointerDown}
      onKeyDown={handlers.onKeyDown}
    />
  );
}
