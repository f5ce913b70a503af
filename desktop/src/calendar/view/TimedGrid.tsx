// The scrolling grid of timed events. One fixed-height surface carries every
// day column; hour lines are its background, so the only elements drawn are
// the events, the day buttons, the hour labels and the now line.
import { memo, useCallback, useLayoutEffect, useMemo, useState, type Ref } from 'react';
import type { FeedAccount, FeedCalendar, GridEvent } from '../feed';
import { DragGhost, ResizeHandle, type EventHandlers, type GridManipulation } from '../manipulation';
import { formatMinute, formatTimeRange, layoutLanes, type LocalDate, type MinuteOfDay } from '../time';
import {
  cutEventBox,
  cutLanes,
  laneLimits,
  moreChipBox,
  moreChipLabel,
  type DrawnPlacement,
  type MoreChip,
} from './laneCutoff';
import { useArrivals } from './arrivals';
import { createLabel } from './texts';
import { GRID_HEIGHT, HOUR_HEIGHT, eventBox, eventLabel, eventTooltip, minuteToPixels } from './viewModel';

interface TimedGridProps {
  days: readonly LocalDate[];
  eventsByDay: ReadonlyMap<LocalDate, GridEvent[]>;
  calendars: readonly FeedCalendar[];
  accounts: readonly FeedAccount[];
  today: LocalDate;
  nowMinute: number;
  scrollerRef: Ref<HTMLDivElement>;
  surfaceRef: Ref<HTMLDivElement>;
  /**
   * Drawing, moving and resizing by pointer and keyboard; without it the grid
   * only shows. Only the ghost and the dragged id change during a gesture.
   */
  manipulation?: GridHandlers;
  /** A "+N" chip of a busy cluster: the day lens of that date, at the chip's time. */
  onOpenDayLens?: (date: LocalDate, minute: MinuteOfDay) => void;
  /**
   * False while a dialog of the view is open: the events' tooltips go, so the
   * one under the pointer doesn't stay drawn over the dialog it opened.
   */
  tooltips?: boolean;
}

/** The parts of the manipulation hook the grid reads; the handler getters are stable. */
export type GridHandlers = Pick<
  GridManipulation<GridEvent>,
  'ghost' | 'draggingEventId' | 'columnHandlers' | 'eventHandlers' | 'handleHandlers'
>;

const HOURS = Array.from({ length: 25 }, (_, hour) => hour);

/** Hands an element to a ref given from outside, whichever kind it is. */
function setRef<T>(ref: Ref<T> | undefined, value: T | null): void {
  if (typeof ref === 'function') ref(value);
  else if (ref) ref.current = value;
}

/**
 * The surface's width in CSS pixels, measured before paint and again whenever
 * it changes (window, sidebar, mode); null until the first measurement, 0 when
 * the surface is not laid out at all.
 */
function useSurfaceWidth(surfaceRef: Ref<HTMLDivElement>) {
  const [surface, setSurface] = useState<HTMLDivElement | null>(null);
  const [width, setWidth] = useState<number | null>(null);
  const ref = useCallback(
    (element: HTMLDivElement | null) => {
      setSurface(element);
      setRef(surfaceRef, element);
    },
    [surfaceRef],
  );
  useLayoutEffect(() => {
    if (!surface) return;
    const measure = () => setWidth(surface.clientWidth);
    measure();
    if (typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(measure);
    observer.observe(surface);
    return () => observer.disconnect();
  }, [surface]);
  return { ref, width };
}

/**
 * Memoised: while a gesture runs the view re-renders at every quarter-hour step
 * of the ghost, and the grid then only compares its boxes' props.
 */
export const TimedGrid = memo(function TimedGrid(props: TimedGridProps) {
  const { days, eventsByDay, calendars, accounts, today, nowMinute, manipulation, onOpenDayLens } = props;
  const tooltips = props.tooltips ?? true;
  const todayIndex = days.indexOf(today);
  const surface = useSurfaceWidth(props.surfaceRef);
  const { fit, kept } = laneLimits((surface.width ?? 0) / days.length);

  // Each day column is laid out on its own; only the shown days are drawn.
  const layouts = useMemo(() => days.map((day) => layoutLanes(eventsByDay.get(day) ?? [])), [days, eventsByDay]);
  // Before the first measurement (the first render, a layout effect before the
  // first paint) no event is drawn: drawing them uncut would build and lay out
  // every box of a busy week only to remove most of them again at once.
  const measured = surface.width !== null;
  const columns = useMemo(
    () => (measured ? layouts.map((placements) => cutLanes(placements, { fit, kept })) : []),
    [layouts, fit, kept, measured],
  );
  const drawnIds = useMemo(() => columns.flatMap((column) => column.shown.map((p) => p.event.id)), [columns]);
  const arrived = useArrivals(`${days[0] ?? ''}/${days.length}`, drawnIds);

  return (
    <div ref={props.scrollerRef} className="calendar-grid-scroller">
      <div className="calendar-grid-body">
        <div className="calendar-hour-labels" aria-hidden="true">
          {HOURS.map((hour) => (
            <span key={hour} className="calendar-hour-label" style={{ top: hour * HOUR_HEIGHT + 12 }}>
              {formatMinute(hour * 60)}
            </span>
          ))}
        </div>
        <div ref={surface.ref} className="calendar-grid-surface" style={{ height: GRID_HEIGHT }}>
          {days.map((day, i) => (
            <button
              key={day}
              type="button"
              className={`calendar-day-column${day === today ? ' is-today' : ''}`}
              aria-label={createLabel(day)}
              data-date={day}
              style={{ left: `${(i / days.length) * 100}%`, width: `${100 / days.length}%` }}
              {...manipulation?.columnHandlers(day)}
            />
          ))}
          {columns.map((column, i) =>
            column.shown.map((placement) => (
              <EventBoxView
                key={placement.event.id}
                placement={placement}
                dayIndex={i}
                days={days.length}
                calendars={calendars}
                accounts={accounts}
                dragged={manipulation?.draggingEventId === placement.event.id}
                tooltip={tooltips}
                arrived={arrived.has(placement.event.id)}
                handlers={manipulation?.eventHandlers(placement.event)}
                handleHandlers={manipulation?.handleHandlers(placement.event)}
              />
            )),
          )}
          {columns.map((column, i) =>
            column.more.map((chip) => (
              <MoreChipView key={chip.key} chip={chip} dayIndex={i} days={days.length} onOpenDayLens={onOpenDayLens} />
            )),
          )}
          {todayIndex >= 0 && nowMinute >= 0 && nowMinute <= 1440 && (
            <div
              className="calendar-now-line"
              aria-hidden="true"
              style={{
                top: minuteToPixels(nowMinute),
                left: `${(todayIndex / days.length) * 100}%`,
                width: `${100 / days.length}%`,
              }}
            />
          )}
          {manipulation && <DragGhost ghost={manipulation.ghost} days={days} />}
        </div>
      </div>
    </div>
  );
});

interface MoreChipViewProps {
  chip: MoreChip<GridEvent>;
  dayIndex: number;
  days: number;
  onOpenDayLens: TimedGridProps['onOpenDayLens'];
}

function MoreChipView({ chip, dayIndex, days, onOpenDayLens }: MoreChipViewProps) {
  const box = moreChipBox(chip.minute, dayIndex, days);
  const label = moreChipLabel(chip.events.length, chip.minute);
  return (
    <button
      type="button"
      className="calendar-more-events"
      aria-label={label}
      title={label}
      data-date={chip.date}
      data-minute={chip.minute}
      style={box}
      onClick={() => onOpenDayLens?.(chip.date, chip.minute)}
    >
      +{chip.events.length}
    </button>
  );
}

interface EventBoxViewProps {
  placement: DrawnPlacement<GridEvent>;
  dayIndex: number;
  days: number;
  calendars: readonly FeedCalendar[];
  accounts: readonly FeedAccount[];
  dragged: boolean;
  tooltip: boolean;
  /** New in a range already drawn: it fades in. */
  arrived: boolean;
  /** Cached per event by the manipulation hook, so the memoised box keeps them across renders. */
  handlers?: EventHandlers;
  handleHandlers?: EventHandlers;
}

/** Memoised: a week of a few hundred events re-renders only the boxes that changed. */
const EventBoxView = memo(function EventBoxView(props: EventBoxViewProps) {
  const { placement, dayIndex, days, calendars, accounts, dragged, tooltip, arrived, handlers, handleHandlers } = props;
  const { event } = placement;
  const box = placement.cut ? cutEventBox(placement, dayIndex, days) : eventBox(placement, dayIndex, days);
  const duration = event.end - event.start;
  const size = duration >= 60 ? ' is-long' : duration <= 15 ? ' is-short' : '';
  return (
    <div
      className={`calendar-event is-${event.color}${size}${dragged ? ' is-dragged' : ''}${arrived ? ' is-arrived' : ''}`}
      role="group"
      aria-label={eventLabel(event)}
      title={tooltip ? eventTooltip(event, calendars, accounts) : undefined}
      data-event-id={event.id}
      data-date={event.date}
      data-start={event.start}
      data-end={event.end}
      style={{ top: box.top, height: box.height, left: box.left, width: box.width }}
      {...(handlers ? { tabIndex: 0, onPointerDown: handlers.onPointerDown, onKeyDown: handlers.onKeyDown } : {})}
    >
      <span className="calendar-event-title">{event.title}</span>
      {duration >= 45 && <span className="calendar-event-time">{formatTimeRange(event.start, event.end)}</span>}
      {handleHandlers && <ResizeHandle event={event} handlers={handleHandlers} />}
    </div>
  );
});
