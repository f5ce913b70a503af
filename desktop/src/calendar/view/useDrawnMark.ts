// The performance mark the benchmarks time the view by: "calendar-view-drawn",
// with the first day, the number of days and of timed events drawn.
import { useLayoutEffect } from 'react';
import type { GridEvent } from '../feed';
import type { LocalDate } from '../time';

export function useDrawnMark(days: LocalDate[], eventsByDay: Map<LocalDate, GridEvent[]>): void {
  const drawn = days.reduce((sum, day) => sum + (eventsByDay.get(day)?.length ?? 0), 0);
  useLayoutEffect(() => {
    if (typeof performance.mark !== 'function' || typeof requestAnimationFrame !== 'function') return;
    const detail = { firstDay: days[0], days: days.length, events: drawn };
    // "Drawn" means painted, not committed: a task queued from the next
    // animation frame runs once that frame has been painted.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        // One mark at a time, so a long session never fills the timeline buffer.
        performance.clearMarks('calendar-view-drawn');
        performance.mark('calendar-view-drawn', { detail });
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [days, drawn]);
}
