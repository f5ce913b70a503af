// Five days of 08:00–20:00 where the owner drags across free time to offer it.
// Busy time shows as "Busy" only: what the events are never reaches here.
import { useState, type PointerEvent, type ReactNode } from 'react';
import { addDays, fromWallTime, type LocalDate } from '../calendar/time';
import type { Span } from './requests';
import { GRID_HEIGHT, minuteAt, placeInColumn } from './windows';
import { BOOKING_TEXTS as T } from './texts';

export interface OfferGridProps {
  startDay: LocalDate;
  zone: string;
  duration: number;
  busy: readonly Span[];
  windows: readonly Span[];
  /** Drawing is allowed: busy time loaded, nothing loading or running. */
  enabled: boolean;
  onMove: (days: number) => void;
  onOffer: (window: Span) => void;
  onFailure: (message: string) => void;
}

interface Drag {
  day: LocalDate;
  anchor: number;
  from: number;
  to: number;
}

const atNoon = (date: LocalDate) => new Date(`${date}T12:00:00Z`);
const HOURS = [8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7];

export function OfferGrid(props: OfferGridProps) {
  const { startDay, zone, duration, enabled } = props;
  const [drag, setDrag] = useState<Drag | null>(null);
  const days = [0, 1, 2, 3, 4].map((n) => addDays(startDay, n));
  const month = atNoon(days[0]).toLocaleDateString('en-US', { month: 'long', timeZone: 'UTC' });
  const heading = `${month} ${Number(days[0].slice(8))} – ${Number(days[4].slice(8))}`;

  const minuteOf = (event: PointerEvent<HTMLElement>) =>
    minuteAt(event.clientY - event.currentTarget.getBoundingClientRect().top);

  const press = (day: LocalDate) => (event: PointerEvent<HTMLElement>) => {
    if (!enabled || event.button !== 0) return;
    const minute = minuteOf(event);
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDrag({ day, anchor: minute, from: minute, to: minute + duration });
  };
  const move = (day: LocalDate) => (event: PointerEvent<HTMLElement>) => {
    if (!drag || drag.day !== day) return;
    const minute = minuteOf(event);
    const from = Math.min(drag.anchor, minute);
    const to = Math.max(drag.anchor, minute);
    setDrag({ ...drag, from, to: to === from ? from + duration : to });
  };
  const release = (event: PointerEvent<HTMLElement>) => {
    if (!drag) return;
    const minute = minuteOf(event);
    const from = Math.min(drag.anchor, minute);
    const to = Math.max(Math.max(drag.anchor, minute), from + duration);
    setDrag(null);
    try {
      props.onOffer({ start: fromWallTime(drag.day, from, zone), end: fromWallTime(drag.day, to, zone) });
    } catch (error) {
      props.onFailure((error instanceof Error && error.message) || T.anotherTime);
    }
  };

  const box = (span: Span, day: LocalDate, className: string, label: ReactNode, key: string) => {
    const place = placeInColumn(span, day, zone);
    if (!place) return null;
    return (
      <div key={key} className={className} style={{ top: `${place.top}%`, height: `${place.height}%` }}>
        {label}
      </div>
    );
  };

  return (
    <div className="offer-grid">
      <div className="offer-grid-head">
        <button type="button" aria-label={T.previousDays} onClick={() => props.onMove(-5)}>
          ‹
        </button>
        <strong>{heading}</strong>
        <button type="button" aria-label={T.nextDays} onClick={() => props.onMove(5)}>
          ›
        </button>
      </div>
      <div className="offer-grid-body">
        <div className="offer-grid-hours" aria-hidden="true">
          {HOURS.map((h, i) => (
            <span key={h} style={{ top: `${(i / 12) * 100}%` }}>
              {h} {i < 4 ? 'AM' : 'PM'}
            </span>
          ))}
        </div>
        {days.map((day) => (
          <div key={day} className="offer-grid-day">
            <div className="offer-grid-dayhead">
              {atNoon(day).toLocaleDateString('en-US', { weekday: 'short', timeZone: 'UTC' })} {Number(day.slice(8))}
            </div>
            <div
              className="offer-grid-column"
              data-day={day}
              style={{ height: GRID_HEIGHT }}
              onPointerDown={press(day)}
              onPointerMove={move(day)}
              onPointerUp={release}
              onPointerCancel={() => setDrag(null)}
            >
              {props.busy.map((span, i) => box(span, day, 'offer-busy', T.busy, `b${i}`))}
              {props.windows.map((span, i) => box(span, day, 'offer-window', <strong>{T.offering}</strong>, `w${i}`))}
              {drag?.day === day &&
                box(
                  { start: fromWallTime(day, drag.from, zone), end: fromWallTime(day, drag.to, zone) },
                  day,
                  'offer-window offer-preview',
                  <>
                    <strong>{T.offering}</strong> {drag.to - drag.from} min
                  </>,
                  'drag',
                )}
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
