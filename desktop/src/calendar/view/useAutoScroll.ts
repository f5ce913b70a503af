// The grid's automatic scroll position: each date, mode and zone opens at its
// first events (or where the user left it), until the user scrolls it; and an
// event asked for (from the chat) is brought to the middle once it is drawn.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { feedCoversMonth, type CalendarFeedHandle, type GridEvent } from '../feed';
import type { LocalDate } from '../time';
import { ScrollMemory, scrollKey } from './scrollMemory';
import { prefersReducedMotion } from './useNow';
import { minuteToPixels, scrollTargetMinute, type ViewMode } from './viewModel';

export interface AutoScrollOptions {
  feed: Pick<CalendarFeedHandle, 'hasFeed' | 'feed'>;
  gridEvents: readonly GridEvent[];
  days: readonly LocalDate[];
  selectedDate: LocalDate;
  mode: ViewMode;
  zone: string;
  scrollerRef: RefObject<HTMLElement | null>;
  surfaceRef: RefObject<HTMLElement | null>;
}

/** Answers the function that scrolls to an event of the grid once it has been drawn. */
export function useAutoScroll(options: AutoScrollOptions): (eventId: string) => void {
  const { feed, gridEvents, days, selectedDate, mode, zone, scrollerRef, surfaceRef } = options;
  const [memory] = useState(() => new ScrollMemory());
  const key = scrollKey(selectedDate, mode, zone);
  const ready = feed.hasFeed && feedCoversMonth(feed.feed, selectedDate);
  const target = scrollTargetMinute(gridEvents, days, selectedDate);
  const pendingEvent = useRef<string | null>(null);
  const [navigationSerial, setNavigationSerial] = useState(0);

  useEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller) return;
    const touch = () => memory.touch();
    // A press on a day column or an event starts a gesture, which is no reason
    // to give up the automatic scroll position.
    const onPress = (event: PointerEvent) => {
      if (event.target instanceof Element && event.target.closest('.calendar-day-column, .calendar-event')) return;
      memory.touch();
    };
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && Math.abs(event.deltaY) > Math.abs(event.deltaX)) memory.touch();
    };
    scroller.addEventListener('wheel', onWheel, { passive: true });
    scroller.addEventListener('touchstart', touch, { passive: true });
    scroller.addEventListener('pointerdown', onPress);
    return () => {
      scroller.removeEventListener('wheel', onWheel);
      scroller.removeEventListener('touchstart', touch);
      scroller.removeEventListener('pointerdown', onPress);
    };
  }, [memory, scrollerRef]);

  // In the layout phase, so the grid never paints at the top and then jumps.
  useLayoutEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller) return;
    memory.enter(key);
    const wanted = pendingEvent.current;
    if (wanted) {
      memory.touch();
      const box = [...(surfaceRef.current?.querySelectorAll<HTMLElement>('[data-event-id]') ?? [])].find(
        (element) => element.dataset.eventId === wanted && element.classList.contains('calendar-event'),
      );
      if (!box) return;
      pendingEvent.current = null;
      const middle = box.offsetTop + box.offsetHeight / 2 - scroller.clientHeight / 2;
      if (typeof scroller.scrollTo === 'function') {
        scroller.scrollTo({ top: middle, behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
      } else {
        scroller.scrollTop = middle;
      }
      return;
    }
    if (memory.claim(ready)) scroller.scrollTop = minuteToPixels(target);
    // A new navigation, or new events on the grid, is a reason to look for the asked-for event again.
  }, [memory, key, ready, target, navigationSerial, gridEvents, scrollerRef, surfaceRef]);

  return useCallback((eventId: string) => {
    pendingEvent.current = eventId;
    setNavigationSerial((serial) => serial + 1);
  }, []);
}
