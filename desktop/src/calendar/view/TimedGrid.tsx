// The scrolling grid of timed events. One fixed-height surface carries every
// day column; hour lines are its background, so the only elements drawn are
// the events, the day buttons, the hour labels and the now line.
import { memo, useMemo, type Ref } from 'react';
import type { FeedAccount, FeedCalendar, GridEvent } from '../feed';
import { DragGhost, ResizeHandle, type EventHandlers, type GridManipulation } from '../manipulation';
import { formatMinute, formatTimeRange, layoutLanes, type LanePlacement, type LocalDate } from '../time';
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
}

/** The parts of the manipulation hook the grid reads; the handler getters are stable. */
export type GridHandlers = Pick<
  GridManipulation<GridEvent>,
  'ghost' | 'draggingEventId' | 'columnHandlers' | 'eventHandlers' | 'handleHandlers'
>;

const HOURS = Array.from({ length: 25 }, (_, hour) => hour);

/**
 * Memoised: while a gesture runs the view re-renders at every quarter-hour step
 * of the ghost, and the grid then only compares its boxes' props.
 */
export const TimedGrid = memo(function TimedGrid(props: TimedGridProps) {
  const { days, eventsByDay, calendars, accounts, today, nowMinute, manipulation } = props;
  const todayIndex = days.indexOf(today);

  // Each day column is laid out on its own; only the shown days are drawn.
  const columns = useMemo(
    () => days.map((day) => layoutLanes(eventsByDay.get(day) ?? [])),
    [days, eventsByDay],
  );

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
        <div ref={props.surfaceRef} className="calendar-grid-surface" style={{ height: GRID_HEIGHT }}>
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
          {columns.map((placements, i) =>
            placements.map((placement) => (
              <EventBoxView
                key={placement.event.id}
                placement={placement}
                dayIndex={i}
                days={days.length}
                calendars={calendars}
                accounts={accounts}
                dragged={manipulation?.draggingEventId === placement.event.id}
                handlers={manipulation?.eventHandlers(placement.event)}
                handleHandlers={manipulation?.handleHandlers(placement.event)}
              />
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

interface EventBoxViewProps {
  placement: LanePlacement<GridEvent>;
  dayIndex: number;
  days: number;
  calendars: readonly FeedCalendar[];
  accounts: readonly FeedAccount[];
  dragged: boolean;
  /** Cached per event by the manipulation hook, so the memoised box keeps them across renders. */
  handlers?: EventHandlers;
  handleHandlers?: EventHandlers;
}

/** Memoised: a week of a few hundred events re-renders only the boxes that changed. */
const EventBoxView = memo(function EventBoxView(props: EventBoxViewProps) {
  const { placement, dayIndex, days, calendars, accounts, dragged, handlers, handleHandlers } = props;
  const { event } = placement;
  const box = eventBox(placement, dayIndex, days);
  const duration = event.end - event.start;
  const size = duration >= 60 ? ' is-long' : duration <= 15 ? ' is-short' : '';
  return (
    <div
      className={`calendar-event is-${event.color}${size}${dragged ? ' is-dragged' : ''}`}
      role="group"
      aria-label={eventLabel(event)}
      title={eventTooltip(event, calendars, accounts)}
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
