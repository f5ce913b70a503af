// Pure rules of the date picker: bounds, month stepping, key moves, the day
// grid and the popover's placement.
import { addDays, daysInMonth, weekStart, type LocalDate } from '../time';

export const EARLIEST_DATE: LocalDate = '2020-01-01';
export const LATEST_DATE: LocalDate = '2040-12-31';
export const FIRST_YEAR = 2020;
export const LAST_YEAR = 2040;

export type DatePickerLevel = 'days' | 'months' | 'years';

/** LocalDate text orders like the dates themselves, so bounds are text comparisons. */
export function clampDate(date: LocalDate): LocalDate {
  if (date < EARLIEST_DATE) return EARLIEST_DATE;
  if (date > LATEST_DATE) return LATEST_DATE;
  return date;
}

export function isWithinBounds(date: LocalDate): boolean {
  return date >= EARLIEST_DATE && date <= LATEST_DATE;
}

export function firstOfMonth(date: LocalDate): LocalDate {
  return `${date.slice(0, 7)}-01`;
}

function monthDate(year: number, month: number, day: number): LocalDate {
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

/** Same day n months on, cut to the month's length (Jan 31 → Feb 28), then clamped. */
export function stepMonth(date: LocalDate, n: number): LocalDate {
  const index = Number(date.slice(0, 4)) * 12 + Number(date.slice(5, 7)) - 1 + n;
  const year = Math.floor(index / 12);
  const month = (index % 12) + 1;
  const first = monthDate(year, month, 1);
  return clampDate(monthDate(year, month, Math.min(Number(date.slice(8, 10)), daysInMonth(first))));
}

/** The shown month's number in another year (the years level). */
export function sameMonthInYear(shownMonth: LocalDate, year: number): LocalDate {
  return monthDate(year, Number(shownMonth.slice(5, 7)), 1);
}

/** The month of the shown year (the months level); month runs 1 to 12. */
export function monthOfShownYear(shownMonth: LocalDate, month: number): LocalDate {
  return monthDate(Number(shownMonth.slice(0, 4)), month, 1);
}

/**
 * The day a key moves the focus to, clamped to the bounds, or null for keys
 * the day grid leaves alone.
 */
export function dayForKey(date: LocalDate, key: string, shiftKey: boolean): LocalDate | null {
  switch (key) {
    case 'ArrowLeft':
      return clampDate(addDays(date, -1));
    case 'ArrowRight':
      return clampDate(addDays(date, 1));
    case 'ArrowUp':
      return clampDate(addDays(date, -7));
    case 'ArrowDown':
      return clampDate(addDays(date, 7));
    case 'Home':
      return clampDate(weekStart(date));
    case 'End':
      return clampDate(addDays(weekStart(date), 6));
    case 'PageUp':
      return stepMonth(date, shiftKey ? -12 : -1);
    case 'PageDown':
      return stepMonth(date, shiftKey ? 12 : 1);
    default:
      return null;
  }
}

/** Six Monday-first weeks covering the month, 42 days. */
export function monthGrid(shownMonth: LocalDate): LocalDate[][] {
  const start = weekStart(shownMonth);
  return Array.from({ length: 6 }, (_, week) => Array.from({ length: 7 }, (_, day) => addDays(start, week * 7 + day)));
}

export interface TriggerRect {
  left: number;
  top: number;
  bottom: number;
}

export interface PopoverPlacement {
  left: number;
  top: number;
  maxHeight: number;
}

const DATE_POPOVER_WIDTH = 288;
const DATE_POPOVER_HEIGHT = 326;

/** Below the trigger when it fits or has more room than above; never off-screen. */
export function placeDatePopover(
  trigger: TriggerRect,
  windowWidth: number,
  windowHeight: number,
): PopoverPlacement & { width: number } {
  const width = Math.min(DATE_POPOVER_WIDTH, windowWidth - 24);
  const below = windowHeight - trigger.bottom - 20;
  const above = trigger.top - 20;
  const opensBelow = below >= DATE_POPOVER_HEIGHT || below >= above;
  const maxHeight = Math.max(0, Math.min(DATE_POPOVER_HEIGHT, opensBelow ? below : above));
  return {
    width,
    maxHeight,
    left: Math.max(12, Math.min(trigger.left, windowWidth - width - 12)),
    top: Math.max(12, opensBelow ? trigger.bottom + 8 : trigger.top - maxHeight - 8),
  };
}
