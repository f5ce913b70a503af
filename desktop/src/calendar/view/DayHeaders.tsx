// The row of day headers and the all-day row above the timed grid.
import type { MouseEvent, ReactNode, Ref } from 'react';
import type { FeedEvent, GridEvent } from '../feed';
import type { LocalDate } from '../time';
import { VIEW_TEXTS, dayLensLabel, linkTitle, moreLabel } from './texts';
import { ALL_DAY_VISIBLE, allDayCopy, dayNumber, isSingleAllDay, shortWeekday } from './viewModel';

interface DayHeadersProps {
  days: readonly LocalDate[];
  today: LocalDate;
  counts: readonly number[];
  corner: ReactNode;
  onOpenDayLens?: (date: LocalDate) => void;
  rowRef?: Ref<HTMLDivElement>;
}

export function DayHeaders({ days, today, counts, corner, onOpenDayLens, rowRef }: DayHeadersProps) {
  return (
    <div className="calendar-header-row">
      <div className="calendar-corner">{corner}</div>
      <div ref={rowRef} className="calendar-day-headers" style={{ gridTemplateColumns: `repeat(${days.length}, 1fr)` }}>
        {days.map((day, i) => (
          <button
            key={day}
            type="button"
            className={`calendar-day-header${day === today ? ' is-today' : ''}`}
            aria-label={dayLensLabel(day)}
            title={VIEW_TEXTS.dayLensTitle}
            data-date={day}
            onClick={() => onOpenDayLens?.(day)}
          >
            <span className="calendar-day-name">{shortWeekday(day)}</span>{' '}
            <span className="calendar-day-number">{dayNumber(day)}</span>
            <span className="calendar-day-count">{counts[i]}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

interface AllDayRowProps {
  days: readonly LocalDate[];
  entries: readonly (readonly FeedEvent[])[];
  zone: string;
  onOpenDayLens?: (date: LocalDate) => void;
  onOpenEditor?: (event: GridEvent) => void;
  openExternal?: (url: string) => unknown;
  rowRef?: Ref<HTMLDivElement>;
}

export function AllDayRow({ days, entries, zone, onOpenDayLens, onOpenEditor, openExternal, rowRef }: AllDayRowProps) {
  return (
    <div className="calendar-all-day-row">
      <div className="calendar-all-day-label">{VIEW_TEXTS.allDay}</div>
      <div
        ref={rowRef}
        className="calendar-all-day-cells"
        style={{ gridTemplateColumns: `repeat(${days.length}, 1fr)` }}
      >
        {days.map((day, i) => {
          const list = entries[i] ?? [];
          return (
            <div key={day} className="calendar-all-day-cell" data-date={day}>
              {list.slice(0, ALL_DAY_VISIBLE).map((event) => (
                <AllDayEntry
                  key={event.id}
                  event={event}
                  zone={zone}
                  onOpenEditor={onOpenEditor}
                  openExternal={openExternal}
                />
              ))}
              {list.length > ALL_DAY_VISIBLE && (
                <button
                  type="button"
                  className="calendar-all-day-more"
                  aria-label={moreLabel(list.length, day)}
                  onClick={() => onOpenDayLens?.(day)}
                >
                  +{list.length - ALL_DAY_VISIBLE} more
                </button>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

interface AllDayEntryProps {
  event: FeedEvent;
  zone: string;
  onOpenEditor?: (event: GridEvent) => void;
  openExternal?: (url: string) => unknown;
}

function AllDayEntry({ event, zone, onOpenEditor, openExternal }: AllDayEntryProps) {
  if (isSingleAllDay(event)) {
    return (
      <button
        type="button"
        className="calendar-all-day-entry"
        data-event-id={event.id}
        onClick={() => onOpenEditor?.(allDayCopy(event, zone))}
      >
        {event.title}
      </button>
    );
  }
  if (event.htmlLink) {
    const url = event.htmlLink;
    const onClick = (click: MouseEvent<HTMLAnchorElement>) => {
      // Inside the desktop shell a plain link would navigate the app's own web view.
      if (!openExternal) return;
      click.preventDefault();
      void openExternal(url);
    };
    return (
      <a
        className="calendar-all-day-entry"
        href={url}
        target="_blank"
        rel="noopener noreferrer"
        title={linkTitle(event.title)}
        data-event-id={event.id}
        onClick={onClick}
      >
        {event.title}
      </a>
    );
  }
  return (
    <span className="calendar-all-day-entry" title={event.title} data-event-id={event.id}>
      {event.title}
    </span>
  );
}
