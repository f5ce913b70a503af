// The preview of a running gesture, drawn in its day column over the events.
// It follows the pointer through a short transition (none under reduced
// motion), so quarter-hour jumps read as movement rather than flicker.
import type { LocalDate } from '../time';
import { minuteToPixels } from '../view';
import type { DragGhost as Ghost, ManipulableEvent } from './gesture';
import { ghostTimes, ghostTitle } from './texts';
import './manipulation.css';

interface DragGhostProps {
  ghost: Ghost<ManipulableEvent> | null;
  days: readonly LocalDate[];
}

export function DragGhost({ ghost, days }: DragGhostProps) {
  if (!ghost) return null;
  const { event } = ghost;
  const column = days.indexOf(event.date);
  if (column < 0) return null;
  const share = 100 / days.length;
  return (
    <div
      className={`calendar-event calendar-drag-ghost is-${event.color}${ghost.toTasks ? ' is-to-tasks' : ''}`}
      aria-hidden="true"
      data-ghost-date={event.date}
      style={{
        top: minuteToPixels(event.start) + 2,
        height: minuteToPixels(event.end - event.start) - 4,
        left: `calc(${column * share}% + 4px)`,
        width: `calc(${share}% - 8px)`,
      }}
    >
      <span className="calendar-event-title">{ghostTitle(event.title)}</span>
      <span className="calendar-event-time">{ghostTimes(event)}</span>
    </div>
  );
}
