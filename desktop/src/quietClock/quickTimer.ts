// The quick timer: a countdown that counts from the instant it ends, never
// from ticks, so it is right after the window was hidden or the machine slept.
// It lives as long as the workspace and runs on while the clock view is closed.
export const DEFAULT_DURATION_S = 1500;
export const MAX_DURATION_S = 10_800;
export const TICK_MS = 250;

export interface QuickTimerState {
  durationS: number;
  remainingMs: number;
  /** When a running countdown ends (ms since the epoch), or null when stopped. */
  deadline: number | null;
  finished: boolean;
}

export interface TimerClock {
  now: () => number;
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (timer: unknown) => void;
}

const systemClock: TimerClock = {
  now: () => Date.now(),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearInterval: (timer) => globalThis.clearInterval(timer as ReturnType<typeof setInterval>),
};

export const isRunning = (state: QuickTimerState) => state.deadline !== null;
export const isPaused = (state: QuickTimerState) =>
  state.deadline === null && state.remainingMs > 0 && state.remainingMs < state.durationS * 1000;

/** Minutes (at least two digits) and seconds of the time left, rounded up to whole seconds. */
export function countdownText(remainingMs: number): { text: string; minutes: number; seconds: number } {
  const total = Math.ceil(Math.max(0, remainingMs) / 1000);
  const minutes = Math.floor(total / 60);
  const seconds = total % 60;
  return { text: `${String(minutes).padStart(2, '0')}:${String(seconds).padStart(2, '0')}`, minutes, seconds };
}

/** A custom length: whole minutes 0–180 and seconds 0–59 making 1 s to 3 h, else null. */
export function customDuration(minutes: number, seconds: number): number | null {
  if (!Number.isInteger(minutes) || !Number.isInteger(seconds)) return null;
  if (minutes < 0 || minutes > 180 || seconds < 0 || seconds > 59) return null;
  const total = minutes * 60 + seconds;
  return total >= 1 && total <= MAX_DURATION_S ? total : null;
}

export class QuickTimer {
  private state: QuickTimerState = {
    durationS: DEFAULT_DURATION_S,
    remainingMs: DEFAULT_DURATION_S * 1000,
    deadline: null,
    finished: false,
  };
  private readonly listeners = new Set<() => void>();
  private ticker: unknown = null;

  constructor(
    private readonly onFinish: () => void = () => {},
    private readonly clock: TimerClock = systemClock,
  ) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = () => this.state;

  setDuration(seconds: number): void {
    if (isRunning(this.state)) return;
    this.set({ durationS: seconds, remainingMs: seconds * 1000, deadline: null, finished: false });
  }

  start(): void {
    if (isRunning(this.state)) return;
    const length = this.state.remainingMs > 0 ? this.state.remainingMs : this.state.durationS * 1000;
    this.set({ ...this.state, deadline: this.clock.now() + length, finished: false });
    this.ticker ??= this.clock.setInterval(() => this.update(), TICK_MS);
  }

  pause(): void {
    const { deadline } = this.state;
    if (deadline === null) return;
    this.stopTicking();
    this.set({ ...this.state, remainingMs: Math.max(0, deadline - this.clock.now()), deadline: null });
  }

  reset(): void {
    this.stopTicking();
    this.set({
      durationS: this.state.durationS,
      remainingMs: this.state.durationS * 1000,
      deadline: null,
      finished: false,
    });
  }

  /** Reads the clock again: every tick, and whenever the window comes back. */
  update(): void {
    const { deadline } = this.state;
    if (deadline === null) return;
    const remainingMs = Math.max(0, deadline - this.clock.now());
    if (remainingMs > 0) {
      if (remainingMs !== this.state.remainingMs) this.set({ ...this.state, remainingMs });
      return;
    }
    this.stopTicking();
    this.set({ ...this.state, remainingMs: 0, deadline: null, finished: true });
    this.onFinish();
  }

  dispose(): void {
    this.stopTicking();
    this.listeners.clear();
  }

  private stopTicking(): void {
    if (this.ticker !== null) this.clock.clearInterval(this.ticker);
    this.ticker = null;
  }

  private set(next: QuickTimerState): void {
    this.state = next;
    for (const listener of this.listeners) listener();
  }
}
