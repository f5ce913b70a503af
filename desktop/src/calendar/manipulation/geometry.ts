// Pointer positions to grid cells. The grid is one fixed-height surface at 69 px
// per hour; a cell is a visible day and a quarter-hour minute on it.
import { MINUTES_PER_DAY, QUARTER_HOUR, clampValue, snapMinute, type LocalDate, type MinuteOfDay } from '../time';
import { HOUR_HEIGHT } from '../view';

export interface GridCell {
  date: LocalDate;
  minute: MinuteOfDay;
}

/** The parts of a DOMRect the gestures read; plain objects serve in tests. */
export interface RectLike {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Latest start a cell can name: a cell is a quarter hour, so 24:00 is never one. */
export const LAST_CELL_MINUTE = MINUTES_PER_DAY - QUARTER_HOUR;

/** The snapped minute at a vertical offset from the top of the grid surface. */
export function cellMinuteFromOffset(offsetY: number): MinuteOfDay {
  return clampValue(snapMinute((offsetY / HOUR_HEIGHT) * 60), 0, LAST_CELL_MINUTE);
}

export function containsPoint(rect: RectLike | null | undefined, x: number, y: number): boolean {
  if (!rect) return false;
  return x >= rect.left && x < rect.left + rect.width && y >= rect.top && y < rect.top + rect.height;
}

/**
 * The cell under a point of the grid surface whose rectangle is `surface`, or
 * null outside it. The column is clamped to the shown days so a point on the
 * right border still names the last day and never a day out of view.
 */
export function cellFromRect(surface: RectLike, days: readonly LocalDate[], x: number, y: number): GridCell | null {
  if (days.length === 0 || !containsPoint(surface, x, y)) return null;
  const column = Math.floor((x - surface.left) / (surface.width / days.length));
  const date = days[clampValue(column, 0, days.length - 1)];
  return date === undefined ? null : { date, minute: cellMinuteFromOffset(y - surface.top) };
}
