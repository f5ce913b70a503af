// The signed-in user's calendar: toolbar, day headers, all-day row and the
// timed grid of one, three, five or seven days, with the selected date moved by
// the date picker, "Today", the mode keys, trackpad swipes, midnight and chat
// links. Editing on the grid, the sidebar, the palette and the editor plug in
// through the optional inputs.
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type ReactNode,
  type Ref,
} from 'react';
import { readStored, writeStored } from '../../frame/storage';
import { feedCoversMonth, useCalendarFeed, type FeedTransport, type GridEvent } from '../feed';
import { deviceZone } from '../pickers/zoneModel';
import { ZonePicker } from '../pickers/ZonePicker';
import { addDays, toWallTime, type LocalDate } from '../time';
import { CalendarToolbar, type ToolbarOperations } from './CalendarToolbar';
import { AllDayRow, DayHeaders } from './DayHeaders';
import { ScrollMemory, scrollKey } from './scrollMemory';
import { SwipeDetector, wheelDeltas } from './swipeDetector';
import { TimedGrid } from './TimedGrid';
import { VIEW_TEXTS } from './texts';
import { prefersReducedMotion, useNow } from './useNow';
import {
  allDayCopy,
  allDayEntriesFor,
  chooseZone,
  daySet,
  minuteToPixels,
  modeForKey,
  rollOver,
  scrollTargetMinute,
  zoneKey,
  type ViewMode,
} from './viewModel';
import './calendarView.css';

/** The chat's request to show an event; a new `sequence` is a new request. */
export interface ChatNavigation {
  eventId: string;
  sequence: number;
}

export interface CalendarTransport extends FeedTransport {
  openExternal?: (url: string) => unknown;
  connect?: (drive?: boolean) => Promise<void>;
}

export interface CalendarViewHandle {
  /** Shows a confirmation on the polite announcement line. */
  announce: (text: string) => void;
}

export interface CalendarViewProps extends ToolbarOperations {
  transport: CalendarTransport | null;
  calendarCacheKey: string | null;
  taskStorageKey?: string;
  /** The workspace's today; the stored snapshot is read for it before anything else. */
  initialDate: LocalDate;
  sidebarOpen?: boolean;
  /** Drawn beside the calendar while the sidebar is open. */
  sidebar?: ReactNode;
  chatNavigation?: ChatNavigation | null;
  settingsOpen?: boolean;
  /** Another dialog of the view (editor, palette, booking links, day lens) is open. */
  dialogOpen?: boolean;
  onOpenDayLens?: (date: LocalDate) => void;
  onOpenEditor?: (event: GridEvent) => void;
  ref?: Ref<CalendarViewHandle>;
}

const SLIDE_DISTANCE = 28;
const SLIDE_MS = 220;
const SLIDE_EASING = 'cubic-bezier(.22,1,.36,1)';

export function CalendarView(props: CalendarViewProps) {
  const { transport, calendarCacheKey, initialDate, onOpenDayLens, onOpenEditor } = props;
  const sidebarOpen = props.sidebarOpen ?? false;
  const blocked = Boolean(props.settingsOpen || props.dialogOpen);

  // ---- zone, clock, selected date and mode ----
  const [zone, setZone] = useState(() => chooseZone(readStored(zoneKey(calendarCacheKey)), deviceZone()));
  const changeZone = useCallback(
    (next: string) => {
      setZone(next);
      writeStored(zoneKey(calendarCacheKey), next);
    },
    [calendarCacheKey],
  );

  const now = useNow();
  const { today, nowMinute } = useMemo(() => {
    const wall = toWallTime(new Date(now).toISOString(), zone);
    return { today: wall.date, nowMinute: wall.minutes };
  }, [now, zone]);

  const [selectedDate, setSelectedDate] = useState<LocalDate>(today);
  const [mode, setMode] = useState<ViewMode>('Week');
  const days = useMemo(() => daySet(selectedDate, mode), [selectedDate, mode]);

  const previousToday = useRef(today);
  useEffect(() => {
    const before = previousToday.current;
    if (before === today) return;
    previousToday.current = today;
    setSelectedDate((selected) => rollOver(selected, before, today));
  }, [today]);

  // ---- feed ----
  const feed = useCalendarFeed({ transport, cacheKey: calendarCacheKey, initialDate, selectedDate, zone });

  const eventsByDay = useMemo(() => {
    const map = new Map<LocalDate, GridEvent[]>();
    for (const event of feed.gridEvents) {
      const list = map.get(event.date);
      if (list) list.push(event);
      else map.set(event.date, [event]);
    }
    return map;
  }, [feed.gridEvents]);
  const allDayEntries = useMemo(
    () => days.map((day) => allDayEntriesFor(day, feed.allDay, zone)),
    [days, feed.allDay, zone],
  );
  const counts = days.map((day, i) => (eventsByDay.get(day)?.length ?? 0) + (allDayEntries[i]?.length ?? 0));
  const showAllDay = allDayEntries.some((list) => list.length > 0);

  // ---- announcement line ----
  const [announcement, setAnnouncement] = useState('');
  useImperativeHandle(props.ref, () => ({ announce: setAnnouncement }), []);

  // ---- keyboard: 1, 3, 5, 7 ----
  const blockedRef = useRef(blocked);
  blockedRef.current = blocked;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      // Popovers of the pickers keep their keys; digits there are search text.
      if (target?.closest('.picker-popover')) return;
      const next = modeForKey(event, blockedRef.current, target ?? document.activeElement);
      if (!next) return;
      event.preventDefault();
      setMode(next);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  // ---- swipe navigation ----
  const areaRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const allDayRef = useRef<HTMLDivElement>(null);
  const scrollerRef = useRef<HTMLDivElement>(null);
  const surfaceRef = useRef<HTMLDivElement>(null);
  const [slide, setSlide] = useState<{ step: number; serial: number } | null>(null);

  useEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const detector = new SwipeDetector();
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey || event.buttons !== 0 || event.defaultPrevented) return;
      if (blockedRef.current) return;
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
  }, []);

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
  }, [slide]);

  // ---- automatic scroll position and chat navigation ----
  const [memory] = useState(() => new ScrollMemory());
  const key = scrollKey(selectedDate, mode, zone);
  const ready = feed.hasFeed && feedCoversMonth(feed.feed, selectedDate);
  const target = scrollTargetMinute(feed.gridEvents, days, selectedDate);
  const pendingEvent = useRef<string | null>(null);
  const [navigationSerial, setNavigationSerial] = useState(0);

  useEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller) return;
    const touch = () => memory.touch();
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && Math.abs(event.deltaY) > Math.abs(event.deltaX)) memory.touch();
    };
    scroller.addEventListener('wheel', onWheel, { passive: true });
    scroller.addEventListener('touchstart', touch, { passive: true });
    scroller.addEventListener('pointerdown', touch);
    return () => {
      scroller.removeEventListener('wheel', onWheel);
      scroller.removeEventListener('touchstart', touch);
      scroller.removeEventListener('pointerdown', touch);
    };
  }, [memory]);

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
  }, [memory, key, ready, target, navigationSerial, feed.gridEvents]);

  const handledSequence = useRef<number | null>(null);
  const { chatNavigation } = props;
  useEffect(() => {
    if (!chatNavigation || chatNavigation.sequence === handledSequence.current) return;
    const gridEvent = feed.gridEvents.find((event) => event.id === chatNavigation.eventId);
    const feedEvent = gridEvent ? undefined : feed.events.find((event) => event.id === chatNavigation.eventId);
    // Not in this feed: tried again when the feed changes.
    if (!gridEvent && !feedEvent) return;
    handledSequence.current = chatNavigation.sequence;
    const startTime = feedEvent?.start;
    const date =
      gridEvent?.date ??
      startTime?.date ??
      (startTime?.dateTime ? toWallTime(startTime.dateTime, zone).date : undefined) ??
      selectedDate;
    setSelectedDate(date);
    setMode('Week');
    if (gridEvent) {
      pendingEvent.current = gridEvent.id;
      setNavigationSerial((serial) => serial + 1);
      onOpenEditor?.({ ...gridEvent });
    } else if (feedEvent?.start.date) {
      onOpenEditor?.(allDayCopy(feedEvent, zone));
    }
  }, [chatNavigation, feed.gridEvents, feed.events, zone, selectedDate, onOpenEditor]);

  // ---- performance marks for the benchmarks ----
  const drawn = days.reduce((sum, day) => sum + (eventsByDay.get(day)?.length ?? 0), 0);
  useLayoutEffect(() => {
    if (typeof performance.mark !== 'function') return;
    // One mark at a time, so a long session never fills the timeline buffer.
    performance.clearMarks('calendar-view-drawn');
    performance.mark('calendar-view-drawn', { detail: { firstDay: days[0], days: days.length, events: drawn } });
  }, [days, drawn]);

  const onWindowDrag = props.onWindowDrag;
  const toolbarDrag = useCallback((event: MouseEvent<HTMLElement>) => onWindowDrag?.(event), [onWindowDrag]);

  return (
    <section className={`calendar-view${sidebarOpen && props.sidebar ? ' has-sidebar' : ''}`} aria-label={VIEW_TEXTS.region}>
      {sidebarOpen && props.sidebar}
      <div ref={areaRef} className="calendar-main">
        <CalendarToolbar
          sidebarOpen={sidebarOpen}
          onSidebarToggle={props.onSidebarToggle}
          onCommandOpen={props.onCommandOpen}
          onQuietViewOpen={props.onQuietViewOpen}
          onBookingOpen={props.onBookingOpen}
          onChatToggle={props.onChatToggle}
          chatVisible={props.chatVisible}
          onAccountOpen={props.onAccountOpen}
          accountInitial={props.accountInitial}
          onWindowDrag={toolbarDrag}
          selectedDate={selectedDate}
          today={today}
          mode={mode}
          status={props.sidebar ? '' : feed.status}
          onDateChange={setSelectedDate}
          onModeChange={setMode}
        />
        <DayHeaders
          days={days}
          today={today}
          counts={counts}
          onOpenDayLens={onOpenDayLens}
          rowRef={headerRef}
          corner={<ZonePicker value={zone} referenceDate={days[0] ?? selectedDate} onChange={changeZone} />}
        />
        {showAllDay && (
          <AllDayRow
            days={days}
            entries={allDayEntries}
            zone={zone}
            onOpenDayLens={onOpenDayLens}
            onOpenEditor={onOpenEditor}
            openExternal={transport?.openExternal}
            rowRef={allDayRef}
          />
        )}
        <TimedGrid
          days={days}
          eventsByDay={eventsByDay}
          calendars={feed.calendars}
          accounts={feed.accounts}
          today={today}
          nowMinute={nowMinute}
          scrollerRef={scrollerRef}
          surfaceRef={surfaceRef}
        />
      </div>
      <p className="calendar-announcement" role="status" aria-live="polite">
        {announcement}
      </p>
    </section>
  );
}
