// The window's two action keys beside the mode keys: T goes to today, N
// creates an event at the next free slot of the selected day. Both follow the
// mode keys' rules: never while a dialog of the view is open, never while the
// focus is in a text field, never with a modifier.
import type { MinuteOfDay } from '../time';
import { isTextEntry, type ModeKeyPress } from './viewModel';

export type ViewKeyAction = 'today' | 'new-event';

const KEY_ACTIONS: Readonly<Record<string, ViewKeyAction>> = { t: 'today', n: 'new-event' };

export function actionForKey(press: ModeKeyPress, blocked: boolean, focus: Element | null): ViewKeyAction | null {
  const action = KEY_ACTIONS[press.key.toLowerCase()];
  if (!action) return null;
  if (press.repeat || press.isComposing || press.defaultPrevented) return null;
  if (press.metaKey || press.ctrlKey || press.altKey || press.shiftKey) return null;
  if (blocked || isTextEntry(focus)) return null;
  return action;
}

export interface BusySpan {
  start: MinuteOfDay;
  end: MinuteOfDay;
}

/** Where a new event's search starts on a day other than today. */
export const WORKDAY_START = 9 * 60;
const STEP = 15;

/**
 * The first span of `length` minutes from `from` (rounded up to a quarter
 * hour) that overlaps no busy span and ends by midnight; a half hour when no
 * hour is free; else the hour from `from` anyway (or the day's last hour),
 * for the user to move.
 */
export function nextFreeSlot(busy: readonly BusySpan[], from: MinuteOfDay, length = 60): BusySpan {
  const first = Math.ceil(Math.max(0, from) / STEP) * STEP;
  for (const span of [length, 30]) {
    for (let start = first; start + span <= 1440; start += STEP) {
      const end = start + span;
      if (!busy.some((taken) => taken.start < end && start < taken.end)) return { start, end };
    }
  }
  const start = Math.min(first, 1440 - length);
  return { start, end: start + length };
}
