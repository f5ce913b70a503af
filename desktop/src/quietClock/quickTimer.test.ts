import { describe, expect, it } from 'vitest';
import { QuickTimer, countdownText, customDuration, isPaused, type TimerClock } from './quickTimer';

/** A clock the test sets by hand; its interval runs only when the test says so. */
function fakeClock(start = 1_000_000) {
  let now = start;
  let tick: (() => void) | null = null;
  const clock: TimerClock = {
    now: () => now,
    setInterval: (run) => {
      tick = run;
      return 1;
    },
    clearInterval: () => {
      tick = null;
    },
  };
  return {
    clock,
    advance(ms: number, ticks = true) {
      now += ms;
      if (ticks) tick?.();
    },
    get ticking() {
      return tick !== null;
    },
  };
}

describe('QuickTimer', () => {
  it('counts from its end instant, so a hidden window or a sleeping machine loses nothing', () => {
    const time = fakeClock();
    let chimes = 0;
    const timer = new QuickTimer(() => (chimes += 1), time.clock);
    timer.setDuration(300);
    timer.start();
    time.advance(1000);
    expect(timer.getState().remainingMs).toBe(299_000);
    // Hidden: no ticks for four minutes, then the window comes back.
    time.advance(240_000, false);
    timer.update();
    expect(timer.getState().remainingMs).toBe(59_000);
    // The machine sleeps past the end: one chime when it wakes.
    time.advance(3_600_000, false);
    timer.update();
    timer.update();
    expect(timer.getState()).toMatchObject({ remainingMs: 0, deadline: null, finished: true });
    expect(chimes).toBe(1);
    expect(time.ticking).toBe(false);
  });

  it('resumes a pause with what was left, and starts again in full after the end', () => {
    const time = fakeClock();
    const timer = new QuickTimer(() => {}, time.clock);
    timer.start();
    time.advance(1500_000 - 754_400);
    timer.pause();
    expect(timer.getState().remainingMs).toBe(754_400);
    expect(countdownText(timer.getState().remainingMs).text).toBe('12:35');
    expect(isPaused(timer.getState())).toBe(true);
    time.advance(60_000);
    timer.start();
    expect(timer.getState().deadline).toBe(time.clock.now() + 754_400);
    time.advance(754_400);
    expect(timer.getState().finished).toBe(true);
    timer.start();
    expect(timer.getState().deadline).toBe(time.clock.now() + 1500_000);
  });

  it('keeps its length while running and goes back to full on reset', () => {
    const time = fakeClock();
    const timer = new QuickTimer(() => {}, time.clock);
    timer.start();
    timer.setDuration(60);
    expect(timer.getState().durationS).toBe(1500);
    time.advance(10_000);
    timer.reset();
    expect(timer.getState()).toMatchObject({ durationS: 1500, remainingMs: 1500_000, deadline: null });
  });
});

describe('the timer texts and custom lengths', () => {
  it.each([
    [1500_000, '25:00'],
    [754_400, '12:35'],
    [999, '00:01'],
    [0, '00:00'],
    [10_800_000, '180:00'],
  ])('%i ms shows %s', (ms, text) => {
    expect(countdownText(ms).text).toBe(text);
  });

  it.each([
    [0, 0, null],
    [180, 1, null],
    [180, 0, 10_800],
    [0, 1, 1],
    [1.5, 0, null],
    [-1, 30, null],
    [2, 60, null],
  ])('%i min %i s → %s', (minutes, seconds, total) => {
    expect(customDuration(minutes, seconds)).toBe(total);
  });
});
