// Fires when the calendar may have gone stale: the window regains focus, the
// network comes back, the page's visibility changes, and every five minutes.
// It only signals; whether a reload happens is the loader's decision.

export const REFRESH_INTERVAL_MS = 300_000;

export interface RefreshTriggerOptions {
  /** Where focus and online events arrive (the window). */
  window: EventTarget;
  /** Where visibility changes arrive (the document). */
  document: EventTarget;
  onTrigger: () => void;
  intervalMs?: number;
}

/** Starts listening; the function it answers removes every listener and the timer. */
export function startRefreshTrigger({
  window: win,
  document: doc,
  onTrigger,
  intervalMs = REFRESH_INTERVAL_MS,
}: RefreshTriggerOptions): () => void {
  const fire = () => onTrigger();
  win.addEventListener('focus', fire);
  win.addEventListener('online', fire);
  doc.addEventListener('visibilitychange', fire);
  const timer = setInterval(fire, intervalMs);
  return () => {
    win.removeEventListener('focus', fire);
    win.removeEventListener('online', fire);
    doc.removeEventListener('visibilitychange', fire);
    clearInterval(timer);
  };
}
