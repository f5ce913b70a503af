// Turns a stream of wheel events into whole-week steps. A trackpad swipe
// delivers dozens of wheel events with momentum; the detector groups them into
// gestures (events less than 180 ms apart), commits each gesture to one axis on
// its first meaningful event, and steps at most once per gesture and never
// twice within 280 ms, so a long flick moves exactly one week.

export const GESTURE_GAP_MS = 180;
export const STEP_DISTANCE = 60;
export const STEP_INTERVAL_MS = 280;

export interface SwipeReport {
  horizontal: boolean;
  /** -1 one week earlier, +1 one week later, 0 no move. */
  step: -1 | 0 | 1;
}

type Axis = 'none' | 'horizontal' | 'vertical';

export class SwipeDetector {
  private last = Number.NEGATIVE_INFINITY;
  private distance = 0;
  private handled = false;
  private lastStep = Number.NEGATIVE_INFINITY;
  private axis: Axis = 'none';

  feed(dx: number, dy: number, now: number): SwipeReport {
    if (now - this.last > GESTURE_GAP_MS) {
      this.distance = 0;
      this.handled = false;
      this.axis = 'none';
    }
    this.last = now;

    if (this.axis === 'none') {
      if (Math.abs(dx) < 2 && Math.abs(dy) < 2) return { horizontal: false, step: 0 };
      this.axis = Math.abs(dx) > 1.5 * Math.abs(dy) ? 'horizontal' : 'vertical';
    }
    if (this.axis === 'vertical') return { horizontal: false, step: 0 };
    if (this.handled) return { horizontal: true, step: 0 };

    // A change of direction within the gesture starts the count again.
    if (Math.sign(this.distance) !== Math.sign(dx)) this.distance = 0;
    this.distance += dx;
    if (Math.abs(this.distance) < STEP_DISTANCE || now - this.lastStep < STEP_INTERVAL_MS) {
      return { horizontal: true, step: 0 };
    }
    this.handled = true;
    this.lastStep = now;
    return { horizontal: true, step: this.distance > 0 ? 1 : -1 };
  }
}

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  deltaMode: number;
  shiftKey: boolean;
}

/** Pixel deltas of a wheel event: lines count 16 px, pages the area's width. */
export function wheelDeltas(event: WheelInput, pageWidth: number): { dx: number; dy: number } {
  const scale = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? pageWidth : 1;
  let dx = event.deltaX * scale;
  let dy = event.deltaY * scale;
  // A mouse wheel with Shift scrolls sideways on most platforms but reports it vertically.
  if (event.shiftKey && dx === 0) {
    dx = dy;
    dy = 0;
  }
  return { dx, dy };
}
