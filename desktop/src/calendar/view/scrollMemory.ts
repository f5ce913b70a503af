// Remembers, per view key (selected date, mode and zone), whether the grid has
// already been positioned automatically and whether the user has touched it.
// The grid is positioned at most once per key and never after a touch, so new
// events arriving under the same key never yank the user's scroll position.
import type { LocalDate } from '../time';

export function scrollKey(date: LocalDate, mode: string, zone: string): string {
  return `${date}:${mode}:${zone}`;
}

export class ScrollMemory {
  private key: string | null = null;
  private positioned = false;
  private touched = false;

  /** Entering another key forgets both flags. */
  enter(key: string): void {
    if (key === this.key) return;
    this.key = key;
    this.positioned = false;
    this.touched = false;
  }

  /** A wheel, touch or press on the grid under the current key. */
  touch(): void {
    this.touched = true;
  }

  /**
   * Whether to position the grid now; `ready` means the shown feed covers the
   * selected date's month. Answering yes records the positioning.
   */
  claim(ready: boolean): boolean {
    if (!ready || this.positioned || this.touched) return false;
    this.positioned = true;
    return true;
  }
}
