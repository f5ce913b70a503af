// A popover date chooser: month grid with month and year levels, bounded to
// 2020–2040, fully usable from the keyboard.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { formatDate, type LocalDate } from '../time';
import {
  EARLIEST_DATE,
  FIRST_YEAR,
  LATEST_DATE,
  LAST_YEAR,
  clampDate,
  dayForKey,
  firstOfMonth,
  isWithinBounds,
  monthGrid,
  monthOfShownYear,
  placeDatePopover,
  sameMonthInYear,
  stepMonth,
  type DatePickerLevel,
} from './dateModel';
import { usePopoverDismiss } from './usePopoverDismiss';
import './pickers.css';

export const DATE_PICKER_TEXTS = {
  previousMonth: 'Previous month',
  nextMonth: 'Next month',
  chooseMonth: 'Choose month',
  chooseYear: 'Choose year',
  months: 'Months',
  years: 'Years',
  today: 'Today',
  close: 'Close',
} as const;

const WEEKDAY_LETTERS = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'];
const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const YEARS = Array.from({ length: LAST_YEAR - FIRST_YEAR + 1 }, (_, i) => FIRST_YEAR + i);

export type DatePickerVariant = 'field' | 'month' | 'compact';

export interface DatePickerProps {
  value: LocalDate;
  onChange: (date: LocalDate) => void;
  label: string;
  variant?: DatePickerVariant;
  /** Today in the calendar zone, not the device zone. */
  today: LocalDate;
}

function triggerText(value: LocalDate, variant: DatePickerVariant): string {
  if (variant === 'month') return formatDate(value, { month: 'long', year: 'numeric' });
  if (variant === 'compact') return formatDate(value, { weekday: 'short', month: 'short', day: 'numeric' });
  return formatDate(value, { month: 'short', day: 'numeric', year: 'numeric' });
}

interface Placement {
  left: number;
  top: number;
  maxHeight: number;
  width: number;
}

export function DatePicker({ value, onChange, label, variant = 'field', today }: DatePickerProps) {
  const [open, setOpen] = useState(false);
  const [shownMonth, setShownMonth] = useState(() => firstOfMonth(clampDate(value)));
  const [focusedDay, setFocusedDay] = useState(() => clampDate(value));
  const [level, setLevel] = useState<DatePickerLevel>('days');
  const [focusDay, setFocusDay] = useState(false);
  const [placement, setPlacement] = useState<Placement>({ left: 12, top: 12, maxHeight: 326, width: 288 });
  const trigger = useRef<HTMLButtonElement>(null);
  const popover = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLTableElement>(null);

  const place = useCallback(() => {
    const rect = trigger.current?.getBoundingClientRect();
    if (rect) setPlacement(placeDatePopover(rect, window.innerWidth, window.innerHeight));
  }, []);

  const close = useCallback(() => setOpen(false), []);
  const closeToTrigger = useCallback(() => {
    setOpen(false);
    trigger.current?.focus({ preventScroll: true });
  }, []);
  usePopoverDismiss(open, popover, trigger, close);

  useEffect(() => {
    if (!open) return;
    const onScroll = (event: Event) => {
      // Scrolling the popover's own content must not make it jump.
      if (event.target instanceof Node && popover.current?.contains(event.target)) return;
      place();
    };
    window.addEventListener('resize', place);
    // Capture: scroll events do not bubble, and any scrolled ancestor can move the trigger.
    window.addEventListener('scroll', onScroll, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [open, place]);

  useLayoutEffect(() => {
    if (!open || !focusDay || level !== 'days') return;
    grid.current?.querySelector<HTMLButtonElement>(`[data-date="${focusedDay}"]`)?.focus({ preventScroll: true });
    setFocusDay(false);
  }, [open, focusDay, focusedDay, level]);

  const toggle = () => {
    if (open) {
      setOpen(false);
      return;
    }
    // A value outside the bounds opens on the nearest day that can be chosen,
    // so the focus always lands on an enabled button.
    const start = clampDate(value);
    setShownMonth(firstOfMonth(start));
    setFocusedDay(start);
    setLevel('days');
    setFocusDay(true);
    place();
    setOpen(true);
  };

  const choose = (date: LocalDate) => {
    onChange(date);
    closeToTrigger();
  };

  const showMonth = (first: LocalDate, takeFocus: boolean) => {
    setShownMonth(first);
    setFocusedDay(first);
    setLevel('days');
    setFocusDay(takeFocus);
  };

  const onDayKeyDown = (event: KeyboardEvent<HTMLButtonElement>, date: LocalDate) => {
    const next = dayForKey(date, event.key, event.shiftKey);
    if (next === null) return;
    event.preventDefault();
    setFocusedDay(next);
    setShownMonth(firstOfMonth(next));
    setFocusDay(true);
  };

  const onPopoverKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // The calendar's own shortcuts (digits, arrows) must not act while typing here.
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      closeToTrigger();
    }
  };

  const shownYear = Number(shownMonth.slice(0, 4));
  const shownMonthNumber = Number(shownMonth.slice(5, 7));
  const monthName = formatDate(shownMonth, { month: 'long' });

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className={`date-picker-trigger date-picker-trigger-${variant}`}
        aria-label={label}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={toggle}
      >
        <span>{triggerText(value, variant)}</span>
        <span className="picker-chevron" aria-hidden="true">
          ⌄
        </span>
      </button>
      {open &&
        createPortal(
          <div
            ref={popover}
            className="picker-popover date-picker-popover"
            role="dialog"
            aria-label={`${label} picker`}
            style={{ left: placement.left, top: placement.top, maxHeight: placement.maxHeight, width: placement.width }}
            onKeyDown={onPopoverKeyDown}
          >
            <div className="date-picker-heading">
              <button
                type="button"
                className="picker-icon-button"
                aria-label={DATE_PICKER_TEXTS.previousMonth}
                disabled={shownMonth <= firstOfMonth(EARLIEST_DATE)}
                onClick={() => showMonth(stepMonth(shownMonth, -1), false)}
              >
                ‹
              </button>
              <button
                type="button"
                className="date-picker-level-button"
                aria-label={DATE_PICKER_TEXTS.chooseMonth}
                aria-expanded={level === 'months'}
                onClick={() => setLevel(level === 'months' ? 'days' : 'months')}
              >
                {monthName}
              </button>
              <button
                type="button"
                className="date-picker-level-button"
                aria-label={DATE_PICKER_TEXTS.chooseYear}
                aria-expanded={level === 'years'}
                onClick={() => setLevel(level === 'years' ? 'days' : 'years')}
              >
                {shownYear}
              </button>
              <button
                type="button"
                className="picker-icon-button"
                aria-label={DATE_PICKER_TEXTS.nextMonth}
                disabled={shownMonth >= firstOfMonth(LATEST_DATE)}
                onClick={() => showMonth(stepMonth(shownMonth, 1), false)}
              >
                ›
              </button>
            </div>

            {level === 'days' && (
              <table ref={grid} className="date-picker-days" aria-label={`${monthName} ${shownYear}`}>
                <thead>
                  <tr>
                    {WEEKDAY_LETTERS.map((letters) => (
                      <th key={letters} scope="col">
                        {letters}
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {monthGrid(shownMonth).map((week) => (
                    <tr key={week[0]}>
                      {week.map((date) => {
                        const outside = firstOfMonth(date) !== shownMonth;
                        return (
                          <td key={date}>
                            <button
                              type="button"
                              className={`date-picker-day${outside ? ' is-outside' : ''}`}
                              data-date={date}
                              data-outside={outside || undefined}
                              aria-label={formatDate(date, {
                                weekday: 'long',
                                month: 'long',
                                day: 'numeric',
                                year: 'numeric',
                              })}
                              aria-pressed={date === value}
                              aria-current={date === today ? 'date' : undefined}
                              disabled={!isWithinBounds(date)}
                              tabIndex={date === focusedDay ? 0 : -1}
                              onClick={() => choose(date)}
                              onKeyDown={(event) => onDayKeyDown(event, date)}
                            >
                              {Number(date.slice(8, 10))}
                            </button>
                          </td>
                        );
                      })}
                    </tr>
                  ))}
                </tbody>
              </table>
            )}

            {level === 'months' && (
              <div
                className="date-picker-choices date-picker-months"
                role="group"
                aria-label={DATE_PICKER_TEXTS.months}
              >
                {SHORT_MONTHS.map((name, i) => (
                  <button
                    key={name}
                    type="button"
                    aria-pressed={i + 1 === shownMonthNumber}
                    onClick={() => showMonth(monthOfShownYear(shownMonth, i + 1), true)}
                  >
                    {name}
                  </button>
                ))}
              </div>
            )}

            {level === 'years' && (
              <div className="date-picker-choices date-picker-years" role="group" aria-label={DATE_PICKER_TEXTS.years}>
                {YEARS.map((year) => (
                  <button
                    key={year}
                    type="button"
                    aria-pressed={year === shownYear}
                    onClick={() => showMonth(sameMonthInYear(shownMonth, year), true)}
                  >
                    {year}
                  </button>
                ))}
              </div>
            )}

            <div className="picker-footer">
              <button type="button" className="picker-text-button" onClick={() => choose(today)}>
                {DATE_PICKER_TEXTS.today}
              </button>
              <button type="button" className="picker-text-button" onClick={closeToTrigger}>
                {DATE_PICKER_TEXTS.close}
              </button>
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
