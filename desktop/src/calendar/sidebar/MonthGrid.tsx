// The month block of the sidebar: a collapsible six-week grid of day buttons
// with event dots. The 42 days are one stop for Tab: only the selected day
// takes the focus from outside, and the arrow keys, Home, End, Page Up and
// Page Down move the selection (and the focus with it) inside.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { readStored, writeStored } from '../../lib';
import { formatDate, type LocalDate } from '../time';
import type { FeedEvent } from '../feed';
import { dayForKey, dotColors, monthGridDays, nextMonth, previousMonth } from './monthGrid';

export const MONTH_TEXTS = {
  closeSidebar: 'Close calendar sidebar',
  previous: 'Previous month',
  next: 'Next month',
  chooseDay: 'Choose a day',
} as const;

const WEEKDAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'] as const;

export const monthExpandedKey = (taskStorageKey: string) => `${taskStorageKey}:mini-calendar-expanded`;

export interface MonthGridProps {
  selectedDate: LocalDate;
  today: LocalDate;
  buckets: ReadonlyMap<LocalDate, readonly FeedEvent[]>;
  taskStorageKey: string;
  onSelectDate: (date: LocalDate) => void;
  onClose?: () => void;
}

export function MonthGrid({ selectedDate, today, buckets, taskStorageKey, onSelectDate, onClose }: MonthGridProps) {
  // Read once when the view is made; only the toggle writes it.
  const [expanded, setExpanded] = useState(() => readStored(monthExpandedKey(taskStorageKey)) !== 'false');
  const month = selectedDate.slice(0, 7);

  // A key moved the selection: the focus follows once the grid shows the new day.
  const days = useRef<HTMLFieldSetElement>(null);
  const [focusFollows, setFocusFollows] = useState(false);
  useEffect(() => {
    if (!focusFollows) return;
    setFocusFollows(false);
    days.current?.querySelector<HTMLButtonElement>(`[data-date="${selectedDate}"]`)?.focus();
  }, [focusFollows, selectedDate]);
  const onDayKey = (event: KeyboardEvent<HTMLFieldSetElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const next = dayForKey(selectedDate, event.key);
    if (!next) return;
    event.preventDefault();
    onSelectDate(next);
    setFocusFollows(true);
  };

  const toggle = () => {
    const next = !expanded;
    setExpanded(next);
    writeStored(monthExpandedKey(taskStorageKey), String(next));
  };

  return (
    <section className="sidebar-month">
      <div className="sidebar-month-heading">
        <button type="button" className="sidebar-month-toggle" aria-expanded={expanded} onClick={toggle}>
          <span>{formatDate(selectedDate, { month: 'long', year: 'numeric' })}</span>
          <span className="sidebar-chevron" aria-hidden="true">
            ⌄
          </span>
        </button>
        {expanded && (
          <span className="sidebar-month-steps">
            <button
              type="button"
              aria-label={MONTH_TEXTS.previous}
              onClick={() => onSelectDate(previousMonth(selectedDate))}
            >
              ‹
            </button>
            <button type="button" aria-label={MONTH_TEXTS.next} onClick={() => onSelectDate(nextMonth(selectedDate))}>
              ›
            </button>
          </span>
        )}
        {onClose && (
          <button
            type="button"
            className="sidebar-close"
            aria-label={MONTH_TEXTS.closeSidebar}
            title={MONTH_TEXTS.closeSidebar}
            onClick={onClose}
          >
            ×
          </button>
        )}
      </div>
      {expanded && (
        <>
          <div className="sidebar-weekdays" aria-hidden="true">
            {WEEKDAYS.map((day) => (
              <span key={day}>{day}</span>
            ))}
          </div>
          <fieldset ref={days} className="sidebar-days" aria-label={MONTH_TEXTS.chooseDay} onKeyDown={onDayKey}>
            {monthGridDays(selectedDate).map((date) => {
              const classes = ['sidebar-day'];
              if (date.slice(0, 7) !== month) classes.push('is-outside');
              if (date === today) classes.push('is-today');
              if (date === selectedDate) classes.push('is-selected');
              return (
                <button
                  key={date}
                  type="button"
                  className={classes.join(' ')}
                  aria-label={formatDate(date, { weekday: 'long', month: 'long', day: 'numeric' })}
                  aria-pressed={date === selectedDate}
                  tabIndex={date === selectedDate ? 0 : -1}
                  data-date={date}
                  onClick={() => onSelectDate(date)}
                >
                  <span className="sidebar-day-number">{Number(date.slice(8))}</span>
                  <span className="sidebar-dots" aria-hidden="true">
                    {dotColors(buckets.get(date)).map((color, i) => (
                      <span key={i} className="sidebar-dot" style={{ background: color }} />
                    ))}
                  </span>
                </button>
              );
            })}
          </fieldset>
        </>
      )}
    </section>
  );
}
