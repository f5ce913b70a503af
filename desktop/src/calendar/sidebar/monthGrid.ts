// The month overview: which 42 days the grid shows, how the month buttons
// move the selected date, how far the day buckets must reach, and the dots.
import { addDays, type LocalDate } from '../time';
import { monthGridStart, type FeedEvent } from '../feed';

export const MONTH_GRID_DAYS = 42;

/** "Coming up" covers the selected date and the seven days after it. */
export const AGENDA_DAYS = 8;

export const MAX_DOTS = 3;

/** Dot colour of an event the service gave no colour. */
export const DOT_FALLBACK_COLOR = '#a4ad97';

/** The six weeks of day buttons, from the Monday on or before the 1st. */
export function monthGridDays(selected: LocalDate): LocalDate[] {
  const first = monthGridStart(selected);
  return Array.from({ length: MONTH_GRID_DAYS }, (_, i) => addDays(first, i));
}

/**
 * The days the overview buckets. It reaches past the grid when the selected
 * date sits in the last week: "Coming up" still needs its eight days.
 */
export function overviewRange(selected: LocalDate): { from: LocalDate; to: LocalDate } {
  const from = monthGridStart(selected);
  const gridEnd = addDays(from, MONTH_GRID_DAYS);
  const agendaEnd = addDays(selected, AGENDA_DAYS);
  return { from, to: gridEnd > agendaEnd ? gridEnd : agendaEnd };
}

const firstOfMonth = (date: LocalDate): LocalDate => `${date.slice(0, 7)}-01`;

/** The 1st of the month before: the day before this month's 1st lies in it. */
export function previousMonth(selected: LocalDate): LocalDate {
  return firstOfMonth(addDays(firstOfMonth(selected), -1));
}

/** The 1st of the month after: the 28th plus a week always lands in it. */
export function nextMonth(selected: LocalDate): LocalDate {
  return firstOfMonth(addDays(`${selected.slice(0, 7)}-28`, 7));
}

/** Up to three dot colours, from the first events of the day's bucket. */
export function dotColors(bucket: readonly FeedEvent[] | undefined): string[] {
  return (bucket ?? []).slice(0, MAX_DOTS).map((event) => event.color || DOT_FALLBACK_COLOR);
}

/** The same day of another month, or its last day when the month is shorter. */
function shiftMonth(date: LocalDate, months: number): LocalDate {
  const [year, month, day] = date.split('-').map(Number) as [number, number, number];
  const index = year * 12 + (month - 1) + months;
  const y = Math.floor(index / 12);
  const m = (index % 12) + 1;
  const last = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return `${String(y).padStart(4, '0')}-${String(m).padStart(2, '0')}-${String(Math.min(day, last)).padStart(2, '0')}`;
}

/**
 * Where a key moves the month grid's selection, as in a date picker's grid:
 * arrows by a day or a week, Home and End to the week's Monday and Sunday,
 * Page Up and Page Down by a month. Null for any other key.
 */
export function dayForKey(selected: LocalDate, key: string): LocalDate | null {
  // Weeks start on Monday: getUTCDay() 1 is Monday, 0 Sunday.
  const weekday = (new Date(`${selected}T12:00:00Z`).getUTCDay() + 6) % 7;
  switch (key) {
    case 'ArrowLeft':
      return addDays(selected, -1);
    case 'ArrowRight':
      return addDays(selected, 1);
    case 'ArrowUp':
      return addDays(selected, -7);
    case 'ArrowDown':
      return addDays(selected, 7);
    case 'Home':
      return addDays(selected, -weekday);
    case 'End':
      return addDays(selected, 6 - weekday);
    case 'PageUp':
      return shiftMonth(selected, -1);
    case 'PageDown':
      return shiftMonth(selected, 1);
    default:
      return null;
  }
}
