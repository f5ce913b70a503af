// Trackpad swipes over the view: a horizontal swipe steps the selected date a
// week back or on, and the header, all-day row and grid slide in from that side.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type Dispatch,
  type RefObject,
  type SetStateAction,
} from 'react';
import { addDays, type LocalDate } from '../time';
import { SwipeDetector, wheelDeltas } from './swipeDetector';
import { prefersReducedMotion } from './useNow';

const SLIDE_DISTANCE = 28;
const SLIDE_MS = 220;
const SLIDE_EASING = 'cubic-bezier(.22,1,.36,1)';

export interface SwipeNavigationOptions {
  /** The element the swipe is read over. */
  areaRef: RefObject<HTMLElement | null>;
  /** The day headers, the all-day row and the grid's surface: they slide in after a step. */
  headerRef: RefObject<HTMLElement | null>;
  allDayRef: RefObject<HTMLElement | null>;
  surfaceRef: RefObject<HTMLElement | null>;
  /** A dialog of the view is open: swipes are the dialog's. */
  blocked: boolean;
  /** A drag on the grid runs: the wheel belongs to it. */
  dragging: boolean;
  setSelectedDate: Dispatch<SetStateAction<LocalDate>>;
}

export function useSwipeNavigation(options: SwipeNavigationOptions): void {
  const { areaRef, headerRef, allDayRef, surfaceRef, blocked, dragging, setSelectedDate } = options;
  const [slide, setSlide] = useState<{ step: number; serial: number } | null>(null);
  const blockedRef = useRef(blocked);
  blockedRef.current = blocked;
  const draggingRef = useRef(dragging);
  draggingRef.current = dragging;
  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const detector = new SwipeDetector();
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey || event.buttons !== 0 || event.defaultPrevented) return;
      if (blockedRef.current || draggingRef.current) return;
      if (event.target instanceof Element && event.target.closest('.picker-popover')) return;
      const { dx, dy } = wheelDeltas(event, area.clientWidth);
      const report = detector.feed(dx, dy, event.timeStamp || performance.now());
      if (!report.horizontal) return;
      event.preventDefault();
      if (report.step === 0) return;
      const step = report.step;
      setSelectedDate((selected) => addDays(selected, 7 * step));
      setSlide((previous) => ({ step, serial: (previous?.serial ?? 0) + 1 }));
    };
    // Not passive: a horizontal swipe must not also scroll the grid sideways.
    area.addEventListener('wheel', onWheel, { passive: false });
    return () => area.removeEventListener('wheel', onWheel);
    // The refs and the state setter are the same objects on every render: the listener is added once.
  }, [areaRef, setSelectedDate]);

  const slides = useRef<Animation[]>([]);
  useLayoutEffect(() => {
    for (const running of slides.current) running.cancel();
    slides.current = [];
    if (!slide || prefersReducedMotion()) return;
    const frames: Keyframe[] = [
      { transform: `translateX(${slide.step * SLIDE_DISTANCE}px)`, opacity: 0.65 },
      { transform: 'translateX(0)', opacity: 1 },
    ];
    for (const element of [headerRef.current, allDayRef.current, surfaceRef.current]) {
      if (element && typeof element.animate === 'function') {
        slides.current.push(element.animate(frames, { duration: SLIDE_MS, easing: SLIDE_EASING }));
      }
    }
  }, [slide, headerRef, allDayRef, surfaceRef]);
}
