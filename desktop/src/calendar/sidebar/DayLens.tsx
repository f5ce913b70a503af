// The day lens: a modal list of every event of one day with its times,
// calendar and account, and which events overlap which.
import { useEffect, useId, useMemo, useRef, useState, type MouseEvent } from 'react';
import { formatDate, formatMinute, type LocalDate, type MinuteOfDay } from '../time';
import type { FeedAccount, FeedCalendar, FeedEvent, GridEvent } from '../feed';
import {
  LENS_TEXTS,
  dayLensEntries,
  entryLabel,
  eventCountText,
  overlapBadgeText,
  overlapPairCount,
  overlapPairText,
  overlapsById,
  type LensEntry,
} from './dayLens';
import './sidebar.css';

export interface DayLensProps {
  date: LocalDate;
  zone: string;
  gridEvents: readonly GridEvent[];
  allDayEvents: readonly FeedEvent[];
  calendars: readonly FeedCalendar[];
  accounts: readonly FeedAccount[];
  onClose: () => void;
  /** Select the date and the `Day` mode. */
  onSelectDay: (date: LocalDate) => void;
  /** Opens the editor for an entry whose open action is `editor`. */
  onOpenEvent: (entry: LensEntry) => void;
  openExternal?: (url: string) => unknown;
  /**
   * Opened for a time of the day (a busy cluster's "+N" chip): the list starts
   * at the first timed entry from that minute, which takes the focus.
   */
  focusMinute?: MinuteOfDay | undefined;
}

function openOutside(url: string, openExternal: DayLensProps['openExternal']) {
  if (openExternal) void openExternal(url);
  else window.open(url, '_blank', 'noopener,noreferrer');
}

export function DayLens(props: DayLensProps) {
  const { date, zone, onClose } = props;
  const dialog = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const [marked, setMarked] = useState<string | null>(null);

  const entries = useMemo(
    () =>
      dayLensEntries(
        date,
        props.gridEvents,
        props.allDayEvents,
        { calendars: props.calendars, accounts: props.accounts },
        zone,
      ),
    [date, props.gridEvents, props.allDayEvents, props.calendars, props.accounts, zone],
  );
  const overlaps = useMemo(() => overlapsById(entries), [entries]);
  const pairs = overlapPairCount(entries);
  const markedOverlaps = new Set((marked !== null ? overlaps.get(marked) : undefined)?.map((entry) => entry.id));
  const { focusMinute } = props;
  const focusEntry =
    focusMinute === undefined ? undefined : entries.find((entry) => !entry.allDay && entry.start >= focusMinute)?.id;
  const listRef = useRef<HTMLOListElement>(null);

  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    // A real modal where the platform has one (focus trap, inert page, the
    // cancel event on Escape); an open dialog element elsewhere.
    if (typeof element.showModal === 'function') {
      if (!element.open) element.showModal();
    } else {
      element.setAttribute('open', '');
    }
    return () => {
      if (typeof element.close === 'function' && element.open) element.close();
    };
  }, []);

  // After the dialog opened (and focused its first control): go to the time asked for.
  useEffect(() => {
    if (focusEntry === undefined) return;
    const row = [...(listRef.current?.children ?? [])].find(
      (item) => item instanceof HTMLElement && item.dataset.entryId === focusEntry,
    );
    if (!(row instanceof HTMLElement)) return;
    if (typeof row.scrollIntoView === 'function') row.scrollIntoView({ block: 'start' });
    row.querySelector<HTMLElement>('.day-lens-open')?.focus({ preventScroll: true });
  }, [focusEntry]);

  const onBackdrop = (event: MouseEvent<HTMLDialogElement>) => {
    // The box fills the dialog, so a click that lands on the dialog itself
    // came from its backdrop.
    if (event.target === event.currentTarget) onClose();
  };

  const open = (entry: LensEntry) => {
    onClose();
    if (entry.open?.kind === 'external') openOutside(entry.open.url, props.openExternal);
    else props.onOpenEvent(entry);
  };

  return (
    <dialog
      ref={dialog}
      className="day-lens"
      aria-labelledby={titleId}
      onCancel={(event) => {
        event.preventDefault();
        onClose();
      }}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          onClose();
        }
      }}
      onClick={onBackdrop}
    >
      <div className="day-lens-box">
        <header className="day-lens-header">
          <div>
            <p className="day-lens-eyebrow">{LENS_TEXTS.eyebrow}</p>
            <h2 id={titleId}>{formatDate(date, { weekday: 'long', month: 'short', day: 'numeric' })}</h2>
            <p className="day-lens-meta">
              {eventCountText(entries.length)} · {zone.replaceAll('_', ' ')}
            </p>
          </div>
          <button type="button" className="day-lens-close" aria-label={LENS_TEXTS.close} onClick={onClose}>
            ×
          </button>
        </header>
        {pairs > 0 && (
          <p className="day-lens-overlaps">
            <span aria-hidden="true">{LENS_TEXTS.overlapMark}</span> <strong>{overlapPairText(pairs)}</strong>{' '}
            <span>{LENS_TEXTS.overlapHint}</span>
          </p>
        )}
        {entries.length === 0 ? (
          <p className="day-lens-empty">{LENS_TEXTS.empty}</p>
        ) : (
          <ol ref={listRef} className="day-lens-list">
            {entries.map((entry) => (
              <LensRow
                key={entry.id}
                entry={entry}
                overlapping={overlaps.get(entry.id) ?? []}
                active={marked === entry.id}
                overlapsActive={markedOverlaps.has(entry.id)}
                onMark={setMarked}
                onOpen={open}
              />
            ))}
          </ol>
        )}
        <footer className="day-lens-footer">
          <button
            type="button"
            className="day-lens-whole"
            onClick={() => {
              onClose();
              props.onSelectDay(date);
            }}
          >
            {LENS_TEXTS.wholeCalendar} <span aria-hidden="true">↗</span>
          </button>
        </footer>
      </div>
    </dialog>
  );
}

interface LensRowProps {
  entry: LensEntry;
  overlapping: readonly LensEntry[];
  active: boolean;
  overlapsActive: boolean;
  onMark: (id: string | null) => void;
  onOpen: (entry: LensEntry) => void;
}

function LensRow({ entry, overlapping, active, overlapsActive, onMark, onOpen }: LensRowProps) {
  const classes = ['day-lens-row', `lens-${entry.color}`];
  if (active) classes.push('is-active');
  if (overlapsActive) classes.push('is-overlapping');

  const time = entry.allDay ? (
    <span>{LENS_TEXTS.allDay}</span>
  ) : entry.timing ? (
    <span>{entry.timing}</span>
  ) : (
    <>
      <span>{formatMinute(entry.start)}</span>
      <span>{formatMinute(entry.end)}</span>
    </>
  );
  const card = (
    <>
      <span className="day-lens-time">{time}</span>
      <span className="day-lens-card">
        <span className="day-lens-title">{entry.title}</span>
        <span className="day-lens-source">{entry.source}</span>
        {entry.account && entry.account !== entry.source && <span className="day-lens-account">{entry.account}</span>}
        {entry.timing && <span className="day-lens-continues">{LENS_TEXTS.continues}</span>}
        {overlapping.length > 0 && (
          <span className="day-lens-overlap-badge" title={overlapping.map((other) => other.title).join(' · ')}>
            {overlapBadgeText(overlapping.length)}
          </span>
        )}
      </span>
    </>
  );
  const mark = {
    onMouseEnter: () => onMark(entry.id),
    onMouseLeave: () => onMark(null),
  };

  return (
    <li className={classes.join(' ')} data-entry-id={entry.id}>
      {entry.open ? (
        <button
          type="button"
          className="day-lens-open"
          aria-label={entryLabel(entry)}
          onFocus={() => onMark(entry.id)}
          onBlur={() => onMark(null)}
          onClick={() => onOpen(entry)}
          {...mark}
        >
          {card}
        </button>
      ) : (
        <div className="day-lens-static" {...mark}>
          {card}
        </div>
      )}
    </li>
  );
}
