import { describe, expect, it } from 'vitest';
import { SwipeDetector, wheelDeltas } from './swipeDetector';

/** Feeds [dx, dy, time] events and returns the steps taken. */
function steps(events: [number, number, number][], detector = new SwipeDetector()): number[] {
  return events.map(([dx, dy, t]) => detector.feed(dx, dy, t).step).filter((step) => step !== 0);
}

describe('SwipeDetector', () => {
  it('steps once a gesture has gone 60 px, not at 59', () => {
    expect(
      steps([
        [30, 0, 1000],
        [29, 0, 1010],
      ]),
    ).toEqual([]);
    expect(
      steps([
        [30, 0, 1000],
        [30, 0, 1010],
      ]),
    ).toEqual([1]);
    expect(steps([[-60, 0, 1000]])).toEqual([-1]);
  });

  it('steps once per gesture, however far it goes', () => {
    expect(
      steps([
        [40, 0, 1000],
        [40, 0, 1016],
        [80, 0, 1032],
        [80, 0, 1048],
        [90, 0, 1150],
      ]),
    ).toEqual([1]);
  });

  it('does not step for a second gesture within 280 ms of the step, but does after', () => {
    const detector = new SwipeDetector();
    expect(steps([[60, 0, 1000]], detector)).toEqual([1]);
    // 190 ms later: a new gesture (gap > 180 ms), but too soon after the step.
    expect(steps([[70, 0, 1190]], detector)).toEqual([]);
    expect(steps([[70, 0, 1500]], detector)).toEqual([1]);
  });

  it('lets vertical gestures scroll and commits to the first axis', () => {
    const detector = new SwipeDetector();
    expect(detector.feed(10, 40, 1000)).toEqual({ horizontal: false, step: 0 });
    // Same gesture turning sideways stays vertical.
    expect(detector.feed(100, 0, 1010)).toEqual({ horizontal: false, step: 0 });
    // Tiny jitter decides nothing.
    expect(new SwipeDetector().feed(1, 1, 0)).toEqual({ horizontal: false, step: 0 });
    // dx must exceed 1.5 × dy.
    expect(new SwipeDetector().feed(15, 10, 0).horizontal).toBe(false);
    expect(new SwipeDetector().feed(16, 10, 0).horizontal).toBe(true);
  });

  it('starts counting again when the direction changes', () => {
    expect(
      steps([
        [50, 0, 1000],
        [-30, 0, 1010],
        [-29, 0, 1020],
      ]),
    ).toEqual([]);
    expect(
      steps([
        [50, 0, 1000],
        [-30, 0, 1010],
        [-30, 0, 1020],
      ]),
    ).toEqual([-1]);
  });
});

describe('wheelDeltas', () => {
  it.each([
    [
      { deltaX: 3, deltaY: 1, deltaMode: 1, shiftKey: false },
      { dx: 48, dy: 16 },
    ],
    [
      { deltaX: 1, deltaY: 0, deltaMode: 2, shiftKey: false },
      { dx: 900, dy: 0 },
    ],
    [
      { deltaX: 0, deltaY: 70, deltaMode: 0, shiftKey: true },
      { dx: 70, dy: 0 },
    ],
    [
      { deltaX: 5, deltaY: 70, deltaMode: 0, shiftKey: true },
      { dx: 5, dy: 70 },
    ],
  ])('%o → %o', (input, expected) => {
    expect(wheelDeltas(input, 900)).toEqual(expected);
  });
});
