// The quiet clock view and its quick timer.
export { QuietClockView, useQuickTimer, type QuietClockViewProps } from './QuietClockView';
export { QuickTimer, countdownText, customDuration, isPaused, isRunning, type QuickTimerState } from './quickTimer';
export { Chime } from './chime';
export { QUIET_TEXTS } from './texts';
