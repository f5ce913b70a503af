// Stepping through time: the toolbar's Previous and Next buttons and the keys
// people know from other calendars (PageUp/PageDown, Alt+Left/Alt+Right)
// move the selected date by the length of what the view shows.
import { isTextEntry } from '../../tasks';
import { addDays, type LocalDate } from '../time';
import type { ViewMode } from './viewModel';

export type StepDirection = -1 | 1;

/**
 * Days one step moves. The work week shows five days but steps by seven, so
 * it keeps starting on a Monday.
 */
export function stepDays(mode: ViewMode): number {
  switch (mode) {
    case 'Week':
    case '7 days':
      return 7;
    case '3 days':
      return 3;
    case 'Day':
      return 1;
  }
}

export function steppedDate(selected: LocalDate, mode: ViewMode, direction: StepDirection): LocalDate {
  return addDays(selected, direction * stepDays(mode));
}

const STEP_NAMES: Record<ViewMode, string> = { Week: 'week', '7 days': 'week', '3 days': '3 days', Day: 'day' };

/** "Previous week", "Next day", "Previous 3 days", … */
export function stepLabel(mode: ViewMode, direction: StepDirection): string {
  return `${direction < 0 ? 'Previous' : 'Next'} ${STEP_NAMES[mode]}`;
}

/** The tooltip: the name and the keys that do the same. */
export function stepTitle(mode: ViewMode, direction: StepDirection): string {
  return `${stepLabel(mode, direction)} (${direction < 0 ? 'Page Up or Alt+←' : 'Page Down or Alt+→'})`;
}

export interface StepKeyPress {
  key: string;
  isComposing: boolean;
  defaultPrevented: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** Where keys belong to something else: typing, an open picker, a dialog over the view. */
const OWNS_KEYS = '.picker-popover, dialog, [role="dialog"], [aria-modal="true"]';

/**
 * The step a key press asks for, or null. Held keys repeat the step, as
 * paging does elsewhere. `blocked` is true while a dialog of the view is open
 * or a drag runs; keys aimed at text entry (a checkbox is none), a picker or a
 * dialog are theirs.
 */
export function stepForKey(press: StepKeyPress, blocked: boolean, focus: Element | null): StepDirection | null {
  let direction: StepDirection | null = null;
  const noModifier = !press.metaKey && !press.ctrlKey && !press.altKey && !press.shiftKey;
  const altOnly = press.altKey && !press.metaKey && !press.ctrlKey && !press.shiftKey;
  if (noModifier && press.key === 'PageUp') direction = -1;
  else if (noModifier && press.key === 'PageDown') direction = 1;
  else if (altOnly && press.key === 'ArrowLeft') direction = -1;
  else if (altOnly && press.key === 'ArrowRight') direction = 1;
  if (direction === null) return null;
  if (press.isComposing || press.defaultPrevented || blocked) return null;
  if (isTextEntry(focus) || focus?.closest(OWNS_KEYS)) return null;
  return direction;
}
