import { describe, expect, it } from 'vitest';
import { ScrollMemory, scrollKey } from './scrollMemory';

describe('ScrollMemory', () => {
  const week = scrollKey('2026-10-14', 'Week', 'UTC');

  it('positions once per key, and only when the feed is ready', () => {
    const memory = new ScrollMemory();
    memory.enter(week);
    expect(memory.claim(false)).toBe(false);
    expect(memory.claim(true)).toBe(true);
    // New events under the same key do not move the grid again.
    memory.enter(week);
    expect(memory.claim(true)).toBe(false);
  });

  it('leaves a touched grid alone until the date, the mode or the zone changes', () => {
    const memory = new ScrollMemory();
    memory.enter(week);
    memory.touch();
    expect(memory.claim(true)).toBe(false);
    for (const next of [
      scrollKey('2026-10-21', 'Week', 'UTC'),
      scrollKey('2026-10-21', 'Day', 'UTC'),
      scrollKey('2026-10-21', 'Day', 'Asia/Kolkata'),
    ]) {
      memory.enter(next);
      expect(memory.claim(true), next).toBe(true);
      memory.touch();
    }
  });
});
