// Draws the web UI into the page's root element.
import { StrictMode, useEffect } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { IdentityClient } from '../account';
import { RootView } from './RootView';
import { UpdatesRoot } from '../updates';

export const MISSING_ROOT_MESSAGE = 'Plumdial could not find its app container.';
export const FIRST_PAINT_MESSAGE = 'Plumdial first paint';
export const WEEK_DRAWN_MESSAGE = 'Plumdial week drawn';

let firstPaintReported = false;
let weekDrawnWatched = false;

interface DrawnDetail {
  firstDay?: string;
  events?: number;
}

/**
 * Reports, once per page, the frame that first shows a range of the calendar
 * view with events in it: "Plumdial week drawn <first day> <events> <ms>", the
 * last figure counted from the page's start. The start-up benchmark times a
 * signed-in launch by this line, read through the shell's console output, so it
 * follows the view's own mark instead of guessing from the screen, and tells the
 * page's share of the launch from the processes' start.
 */
export function watchWeekDrawn(log: (line: string) => void = console.info): void {
  if (weekDrawnWatched || typeof PerformanceObserver !== 'function') return;
  weekDrawnWatched = true;
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntriesByName('calendar-view-drawn')) {
      const detail = (entry as PerformanceMark).detail as DrawnDetail | null;
      if (!detail?.events) continue;
      observer.disconnect();
      const line = `${WEEK_DRAWN_MESSAGE} ${detail.firstDay ?? '?'} ${detail.events}`;
      // The view marks its commit; the second callback runs once that frame is painted.
      requestAnimationFrame(() => requestAnimationFrame(() => log(`${line} ${Math.round(performance.now())}`)));
      return;
    }
  });
  try {
    observer.observe({ type: 'mark' });
  } catch {
    // An engine without mark entries for observers: nothing to report.
  }
}

/**
 * Reports the first painted frame once per page. The start-up benchmark reads
 * this console line through the shell, so it must not repeat on re-renders or
 * on the development mode's double effects.
 */
function FirstPaintProbe() {
  useEffect(() => {
    if (firstPaintReported) return;
    firstPaintReported = true;
    // The first callback runs before the frame that shows the mounted tree is
    // painted; the second one runs in the frame after it.
    requestAnimationFrame(() => requestAnimationFrame(() => console.info(FIRST_PAINT_MESSAGE)));
  }, []);
  return null;
}

/** `auth` is null when the build carries no identity service configuration. */
export function mountApp(doc: Document = document, auth: IdentityClient | null = null): Root {
  const container = doc.getElementById('root');
  if (!container) throw new Error(MISSING_ROOT_MESSAGE);
  watchWeekDrawn();
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <RootView auth={auth} />
      <UpdatesRoot />
      <FirstPaintProbe />
    </StrictMode>,
  );
  return root;
}
