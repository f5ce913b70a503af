// The window's PageUp/PageDown and Alt+Left/Alt+Right: one step back or on,
// by the length of the shown mode.
import { useEffect, useRef } from 'react';
import type { LocalDate } from '../time';
import { stepForKey, steppedDate } from './dateStep';
import type { ViewMode } from './viewModel';

export interface DateStepKeysOptions {
  selectedDate: LocalDate;
  mode: ViewMode;
  /** A dialog of the view is open or a drag runs. */
  blocked: boolean;
  onDateChange: (date: LocalDate) => void;
}

export function useDateStepKeys(options: DateStepKeysOptions): void {
  // Read at the key press, so the listener is added once and never misses a
  // press between a render and its effect.
  const latest = useRef(options);
  latest.current = options;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const { selectedDate, mode, blocked, onDateChange } = latest.current;
      const target = event.target instanceof Element ? event.target : document.activeElement;
      const direction = stepForKey(event, blocked, target);
      if (direction === null) return;
      // Paging would otherwise also scroll the grid, and Alt+Left go back in history.
      event.preventDefault();
      onDateChange(steppedDate(selectedDate, mode, direction));
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
