// The guest's view of a link's times: a typed wish read by parseDayRequest, or
// a day picked in a month calendar, then one of the offered times.
import { useMemo, useState } from 'react';
import { addDays, toWallTime, type LocalDate } from '../calendar/time';
import { parseDayRequest } from './parseDayRequest';
import type { Span } from './requests';
import { PICKER_TEXTS as P } from './texts';

export interface SlotPickerProps {
  slots: readonly Span[];
  zone: string;
  selected: Span | null;
  onChoose: (slot: Span) => void;
  onReset: () => void;
  loading: boolean;
}

const atNoon = (date: LocalDate) => new Date(`${date}T12:00:00Z`);
const dayHeading = (date: LocalDate) =>
  atNoon(date).toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric', timeZone: 'UTC' });
const fullDate = (date: LocalDate) =>
  atNoon(date).toLocaleDateString('en-US', {
    weekday: 'long',
    month: 'long',
    day: 'numeric',
    year: 'numeric',
    timeZone: 'UTC',
  });

function byDay(slots: readonly Span[], zone: string): Map<LocalDate, Span[]> {
  const days = new Map<LocalDate, Span[]>();
  for (const slot of slots) {
    const day = toWallTime(slot.start, zone).date;
    days.set(day, [...(days.get(day) ?? []), slot]);
  }
  return days;
}

/** The weeks shown for a month: Sunday on or before the 1st to Saturday on or after the last day. */
function monthDays(month: string): LocalDate[] {
  const first = `${month}-01`;
  const start = addDays(first, -atNoon(first).getUTCDay());
  const next = new Date(atNoon(first));
  next.setUTCMonth(next.getUTCMonth() + 1, 0);
  const last = next.toISOString().slice(0, 10);
  const end = addDays(last, 6 - atNoon(last).getUTCDay());
  const out: LocalDate[] = [];
  for (let d = start; d <= end; d = addDays(d, 1)) out.push(d);
  return out;
}

const shiftMonth = (month: string, by: number) => {
  const date = atNoon(`${month}-01`);
  date.setUTCMonth(date.getUTCMonth() + by);
  return date.toISOString().slice(0, 7);
};

export function SlotPicker({ slots, zone, selected, onChoose, onReset, loading }: SlotPickerProps) {
  const [calendarShown, setCalendarShown] = useState(false);
  const [wish, setWish] = useState('');
  const [applied, setApplied] = useState('');
  const [monthShown, setMonthShown] = useState<string | null>(null);
  const [picked, setPicked] = useState<LocalDate | null>(() =>
    selected ? toWallTime(selected.start, zone).date : null,
  );

  const all = useMemo(() => byDay(slots, zone), [slots, zone]);
  const reading = useMemo(
    () => (applied ? parseDayRequest(applied, slots, zone, new Date()) : null),
    [applied, slots, zone],
  );
  const shown = useMemo(() => (reading ? byDay(reading.slots, zone) : all), [reading, all, zone]);
  const shownDays = [...shown.keys()].sort();
  const today = toWallTime(new Date().toISOString(), zone).date;
  const current =
    (picked && shown.has(picked) ? picked : null) ?? reading?.day ?? shownDays[0] ?? [...all.keys()].sort()[0] ?? today;
  const visibleMonth = monthShown ?? current.slice(0, 7);
  const index = shownDays.indexOf(current);

  const submit = (text: string) => {
    setWish(text);
    setApplied(text.trim());
    setPicked(null);
    setMonthShown(null);
    onReset();
  };
  const pickDay = (day: LocalDate) => {
    setWish('');
    setApplied('');
    setPicked(day);
    setMonthShown(day.slice(0, 7));
    onReset();
  };
  const moveDay = (by: number) => {
    setPicked(shownDays[index + by]);
    setMonthShown(null);
    onReset();
  };

  const status = loading
    ? P.checking
    : slots.length === 0
      ? P.none
      : reading && !reading.understood
        ? P.rejected
        : reading && reading.slots.length === 0
          ? P.noRoom
          : reading
            ? P.found
            : picked
              ? P.picked
              : P.first;
  const noSlots = slots.length === 0;
  const time = new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit', timeZone: zone });

  return (
    <section className="slot-picker">
      <h3>{P.heading}</h3>
      <p>{P.lead}</p>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          submit(wish);
        }}
      >
        <label htmlFor="slot-wish" className="visually-hidden">
          {P.heading}
        </label>
        <input
          id="slot-wish"
          maxLength={140}
          placeholder={P.placeholder}
          disabled={loading}
          value={wish}
          onChange={(e) => setWish(e.target.value)}
        />
        <button
          type="button"
          aria-label={calendarShown ? P.hideCalendar : P.showCalendar}
          title={calendarShown ? P.hideCalendar : P.showCalendar}
          aria-expanded={calendarShown}
          onClick={() => setCalendarShown(!calendarShown)}
        >
          📅
        </button>
        <button type="submit" aria-label={P.find} title={P.find} disabled={loading || wish.trim() === '' || noSlots}>
          →
        </button>
      </form>
      <div role="group" aria-label={P.suggestions}>
        {P.suggestionNames.map((name) => (
          <button key={name} type="button" disabled={loading || noSlots} onClick={() => submit(name)}>
            {name}
          </button>
        ))}
      </div>
      <p aria-live="polite">
        {status}
        {applied && (
          <button
            type="button"
            aria-label={P.clear}
            title={P.clearTitle}
            onClick={() => {
              setWish('');
              setApplied('');
              setPicked(null);
              setMonthShown(null);
              onReset();
            }}
          >
            ×
          </button>
        )}
      </p>
      <div role="group" aria-label={P.chooseDate} hidden={!calendarShown}>
        <button type="button" aria-label={P.previousMonth} onClick={() => setMonthShown(shiftMonth(visibleMonth, -1))}>
          ‹
        </button>
        <span>
          {atNoon(`${visibleMonth}-01`).toLocaleDateString('en-US', {
            month: 'long',
            year: 'numeric',
            timeZone: 'UTC',
          })}
        </span>
        <button type="button" aria-label={P.nextMonth} onClick={() => setMonthShown(shiftMonth(visibleMonth, 1))}>
          ›
        </button>
        <div className="slot-month">
          {['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'].map((d) => (
            <span key={d}>{d}</span>
          ))}
          {monthDays(visibleMonth).map((day) => (
            <button
              key={day}
              type="button"
              aria-label={fullDate(day)}
              aria-pressed={day === current}
              data-outside={day.slice(0, 7) !== visibleMonth || undefined}
              disabled={loading || !all.has(day)}
              onClick={() => pickDay(day)}
            >
              {Number(day.slice(8))}
              {all.has(day) && day !== current ? '•' : ''}
            </button>
          ))}
        </div>
      </div>
      <div role="group" aria-label={P.chooseTime} aria-busy={loading}>
        <p>
          <button type="button" aria-label={P.previousDay} disabled={loading || index <= 0} onClick={() => moveDay(-1)}>
            ‹
          </button>
          {dayHeading(current)}
          <button
            type="button"
            aria-label={P.nextDay}
            disabled={loading || index < 0 || index >= shownDays.length - 1}
            onClick={() => moveDay(1)}
          >
            ›
          </button>
        </p>
        {shown.get(current)?.map((slot) => (
          <button
            key={slot.start}
            type="button"
            aria-pressed={selected?.start === slot.start}
            onClick={() => onChoose(slot)}
          >
            {time.format(new Date(slot.start))}
          </button>
        )) ??
          (noSlots ? null : (
            <button type="button" onClick={() => setCalendarShown(true)}>
              {P.browse}
            </button>
          ))}
      </div>
    </section>
  );
}
