import { afterEach, describe, expect, it, vi } from 'vitest';
import { REFRESH_INTERVAL_MS, startRefreshTrigger } from './refreshTrigger';

afterEach(() => {
  vi.useRealTimers();
});

describe('refresh trigger', () => {
  it('fires on focus, online, visibility change and every five minutes, until stopped', () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const reasons: string[] = [];
    let reason = '';
    const stop = startRefreshTrigger({ window, document, onTrigger: () => reasons.push(reason) });

    for (const [target, type] of [
      [window, 'focus'],
      [window, 'online'],
      [document, 'visibilitychange'],
    ] as const) {
      reason = type;
      target.dispatchEvent(new Event(type));
    }
    reason = 'timer';
    vi.advanceTimersByTime(REFRESH_INTERVAL_MS - 1);
    expect(reasons).toEqual(['focus', 'online', 'visibilitychange']);
    vi.advanceTimersByTime(1);
    expect(reasons).toEqual(['focus', 'online', 'visibilitychange', 'timer']);

    stop();
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('online'));
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(REFRESH_INTERVAL_MS * 3);
    expect(reasons).toHaveLength(4);
  });
});
