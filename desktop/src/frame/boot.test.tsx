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
    performance.mark('calendar-view-drawn', { detail: { firstDay: '2026-12-14', days: 7, events: 42 } });
    await settle();
    performance.mark('calendar-view-drawn', { detail: { firstDay: '2026-12-21', days: 7, events: 17 } });
    await settle();
    expect(lines).toEqual([`${WEEK_DRAWN_MESSAGE} 2026-12-14 42`]);
  });
});
