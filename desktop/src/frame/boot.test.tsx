import { describe, expect, it } from 'vitest';
import { WEEK_DRAWN_MESSAGE, watchWeekDrawn } from './boot';

const settle = () => new Promise((resolve) => setTimeout(resolve, 100));

describe('week drawn report', () => {
  it('names the first committed range that holds events, once', async () => {
    const lines: string[] = [];
    watchWeekDrawn((line) => lines.push(line));
    // A second watcher on the same page reports nothing of its own.
    watchWeekDrawn((line) => lines.push(`again: ${line}`));
    performance.mark('calendar-view-drawn', { detail: { firstDay: '2026-12-14', days: 7, events: 0 } });
    await settle();
    expect(lines).toEqual([]);
    const marked = performance.mark('calendar-view-drawn', {
      detail: { firstDay: '2026-12-14', days: 7, events: 42 },
    }).startTime;
    await settle();
    performance.mark('calendar-view-drawn', { detail: { firstDay: '2026-12-21', days: 7, events: 17 } });
    await settle();
    expect(lines).toHaveLength(1);
    const [day, events, ms] = lines[0].slice(WEEK_DRAWN_MESSAGE.length + 1).split(' ');
    expect([day, events]).toEqual(['2026-12-14', '42']);
    // Counted from the page's start, up to the frame after the mark.
    expect(Number(ms)).toBeGreaterThanOrEqual(Math.floor(marked));
    expect(Number(ms)).toBeLessThanOrEqual(Math.ceil(performance.now()));
  });
});
