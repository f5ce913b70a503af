// The booking links manager: a modal in three steps (Details, Offer time,
// Preview), the created link ready to share, and the owner's links with the
// bookings made through them. Every call goes through the service client.
import { useCallback, useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { addDays, fromWallTime, parseClock, toWallTime } from '../calendar/time';
import { availableZones, deviceZone } from '../calendar/pickers';
import type { ServiceRequest } from '../lib';
import {
  callJson,
  LINKS_PATH,
  OPTIONS_PATH,
  type Booking,
  type BookingCalendar,
  type BookingLink,
  type BookingSettings,
  type Span,
} from './requests';
import { BOOKING_TEXTS as T } from './texts';
import { OfferGrid } from './OfferGrid';
import { SlotPicker } from './SlotPicker';
import { offerWindow, windowText } from './windows';
import './booking.css';

export interface BookingLinksManagerProps {
  request: ServiceRequest;
  openExternal: (url: string) => void | Promise<void>;
  onClose: () => void;
  onChange: () => void;
}

const DURATIONS = [15, 30, 45, 60] as const;

function newSettings(): BookingSettings {
  return {
    title: '',
    description: '',
    account_id: '',
    calendar_id: '',
    conflict_calendars: [],
    duration_minutes: 30,
    timezone: deviceZone(),
    windows: [],
    buffer_before: 0,
    buffer_after: 0,
    notice_minutes: 120,
    max_per_day: null,
    expires_at: null,
    question: '',
  };
}

const message = (error: unknown) => (error instanceof Error && error.message) || T.tryAgain;

export function BookingLinksManager({ request, openExternal, onClose, onChange }: BookingLinksManagerProps) {
  const [view, setView] = useState<'create' | 'links'>('create');
  const [step, setStep] = useState(0);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [calendars, setCalendars] = useState<BookingCalendar[]>([]);
  const [hostName, setHostName] = useState<string>(T.you);
  const [links, setLinks] = useState<BookingLink[]>([]);
  const [bookings, setBookings] = useState<Booking[]>([]);
  const [created, setCreated] = useState('');
  const [copied, setCopied] = useState('');
  const [settings, setSettings] = useState<BookingSettings>(newSettings);
  const [busyRanges, setBusyRanges] = useState<Span[]>([]);
  const [slots, setSlots] = useState<Span[]>([]);
  const [chosenSlot, setChosenSlot] = useState<Span | null>(null);
  const today = toWallTime(new Date().toISOString(), settings.timezone).date;
  const [byTime, setByTime] = useState({ date: addDays(today, 1), start: '09:00', end: '10:00' });
  const [confirming, setConfirming] = useState('');
  const [gridStart, setGridStart] = useState(today);
  const [busyLoading, setBusyLoading] = useState(false);
  const [busyLoaded, setBusyLoaded] = useState(false);
  const [busyRetry, setBusyRetry] = useState(0);
  const closed = useRef(false);

  const close = useCallback(() => {
    if (closed.current) return;
    closed.current = true;
    onClose();
  }, [onClose]);

  const reloadLinks = useCallback(async () => {
    const answer = await callJson(request, LINKS_PATH);
    setLinks((answer.links as BookingLink[]) ?? []);
    setBookings((answer.bookings as Booking[]) ?? []);
  }, [request]);

  useEffect(() => {
    const abort = new AbortController();
    Promise.all([
      callJson(request, OPTIONS_PATH, undefined, abort.signal),
      callJson(request, LINKS_PATH, undefined, abort.signal),
    ])
      .then(([options, listed]) => {
        const list = (options.calendars as BookingCalendar[]) ?? [];
        setCalendars(list);
        if (typeof options.hostName === 'string' && options.hostName) setHostName(options.hostName);
        setLinks((listed.links as BookingLink[]) ?? []);
        setBookings((listed.bookings as Booking[]) ?? []);
        const chosen = list.find((c) => c.writable && c.meet) ?? list.find((c) => c.writable);
        if (chosen) {
          setSettings((s) => ({
            ...s,
            account_id: chosen.accountId,
            calendar_id: chosen.calendarId,
            conflict_calendars: list.map((c) => ({ accountId: c.accountId, calendarId: c.calendarId })),
          }));
        }
      })
      .catch((failure: unknown) => {
        if (!abort.signal.aborted) setError(message(failure));
      })
      .finally(() => {
        if (!abort.signal.aborted) setLoading(false);
      });
    return () => abort.abort();
  }, [request]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close]);

  // Busy time for the five days the grid shows, asked with a probe window:
  // the answer depends only on the calendars, the zone and the range.
  const showsGrid = view === 'create' && step === 1 && !created && settings.calendar_id !== '';
  const { account_id, calendar_id, conflict_calendars, timezone } = settings;
  useEffect(() => {
    if (!showsGrid) return;
    const abort = new AbortController();
    setBusyLoading(true);
    setBusyLoaded(false);
    setError('');
    const probeDay = addDays(toWallTime(new Date().toISOString(), timezone).date, 2);
    const probe = {
      start: fromWallTime(probeDay, 540, timezone),
      end: fromWallTime(probeDay, 600, timezone),
    };
    callJson(
      request,
      OPTIONS_PATH,
      {
        settings: {
          account_id,
          calendar_id,
          conflict_calendars,
          timezone,
          title: 'Meeting',
          duration_minutes: 30,
          windows: [probe],
          expires_at: null,
        },
        start: fromWallTime(gridStart, 0, timezone),
        end: fromWallTime(addDays(gridStart, 5), 0, timezone),
      },
      abort.signal,
    )
      .then((answer) => {
        setBusyRanges((answer.busy as Span[]) ?? []);
        setBusyLoaded(true);
      })
      .catch((failure: unknown) => {
        if (!abort.signal.aborted) setError(message(failure));
      })
      .finally(() => {
        if (!abort.signal.aborted) setBusyLoading(false);
      });
    return () => abort.abort();
  }, [showsGrid, request, gridStart, account_id, calendar_id, conflict_calendars, timezone, busyRetry]);

  const act = async (run: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await run();
    } catch (failure) {
      setError(message(failure));
    } finally {
      setBusy(false);
    }
  };

  const offer = (window: Span) => {
    const merged = offerWindow(settings.windows, window, {
      duration: settings.duration_minutes,
      busy: busyRanges,
      zone: settings.timezone,
      now: Date.now(),
    });
    if (typeof merged === 'string') {
      setError(merged);
      return;
    }
    setSettings((s) => ({ ...s, windows: merged }));
    setError('');
  };

  const addByTime = () =>
    act(async () => {
      const start = parseClock(byTime.start);
      const end = parseClock(byTime.end);
      if (start === null || end === null) throw new Error(T.anotherTime);
      const window = {
        start: fromWallTime(byTime.date, start, settings.timezone),
        end: fromWallTime(byTime.date, end, settings.timezone),
      };
      const answer = await callJson(request, OPTIONS_PATH, { settings: { ...settings, windows: [window] }, ...window });
      const found = (answer.busy as Span[]) ?? [];
      setBusyRanges((known) => [...known, ...found]);
      if (
        found.some((b) => Date.parse(b.start) < Date.parse(window.end) && Date.parse(b.end) > Date.parse(window.start))
      ) {
        throw new Error(T.includesBusy);
      }
      offer(window);
    });

  const preview = () =>
    act(async () => {
      const answer = await callJson(request, OPTIONS_PATH, { settings, preview: true });
      setSlots((answer.slots as Span[]) ?? []);
      setChosenSlot(null);
      setStep(2);
    });

  const createLink = () =>
    act(async () => {
      const answer = await callJson(request, LINKS_PATH, { action: 'create', settings });
      setCreated(typeof answer.url === 'string' ? answer.url : '');
      await reloadLinks();
    });

  const copy = async (url: string) => {
    try {
      await navigator.clipboard.writeText(url);
      setCopied(url);
    } catch {
      // The clipboard can refuse (no focus, no permission); the field still holds the address.
      setError(T.copyFailed);
    }
  };

  const chooseFreeTime = () => {
    setError('');
    if (!settings.title.trim()) setError(T.nameFirst);
    else if (!settings.calendar_id) setError(T.calendarFirst);
    else setStep(1);
  };

  const writable = calendars.filter((c) => c.writable);
  const zone = settings.timezone;
  const heading = view === 'links' ? T.titleLinks : created ? T.titleCreated : T.titleCreate;

  const content = () => {
    if (loading) return <p className="booking-loading">{T.loading}</p>;
    if (view === 'links') return linksView();
    if (created) return createdView();
    if (step === 0) return details();
    if (step === 1) return offerTime();
    return previewStep();
  };

  const details = () => (
    <div className="booking-step">
      <label htmlFor="booking-title">{T.titleLabel}</label>
      <input
        id="booking-title"
        autoFocus
        maxLength={120}
        placeholder={T.titlePlaceholder}
        value={settings.title}
        onChange={(e) => setSettings({ ...settings, title: e.target.value })}
      />
      <p className="booking-label">{T.howLong}</p>
      <div className="booking-durations">
        {DURATIONS.map((d) => (
          <button
            key={d}
            type="button"
            aria-pressed={settings.duration_minutes === d}
            onClick={() => setSettings({ ...settings, duration_minutes: d })}
          >
            {d} min
          </button>
        ))}
      </div>
      <label htmlFor="booking-calendar">{T.bookingCalendar}</label>
      {writable.length === 0 ? (
        <p>{T.noWritable}</p>
      ) : (
        <select
          id="booking-calendar"
          value={`${settings.account_id}\n${settings.calendar_id}`}
          onChange={(e) => {
            const [accountId, calendarId] = e.target.value.split('\n');
            const conflicts = settings.conflict_calendars.some(
              (c) => c.accountId === accountId && c.calendarId === calendarId,
            )
              ? settings.conflict_calendars
              : [...settings.conflict_calendars, { accountId, calendarId }];
            setSettings({ ...settings, account_id: accountId, calendar_id: calendarId, conflict_calendars: conflicts });
          }}
        >
          {writable.map((c) => (
            <option key={`${c.accountId}\n${c.calendarId}`} value={`${c.accountId}\n${c.calendarId}`}>
              {c.name} · {c.email}
            </option>
          ))}
        </select>
      )}
      <label htmlFor="booking-description">
        {T.context} {T.optional}
      </label>
      <textarea
        id="booking-description"
        rows={2}
        maxLength={1000}
        placeholder={T.contextPlaceholder}
        value={settings.description}
        onChange={(e) => setSettings({ ...settings, description: e.target.value })}
      />
      <label htmlFor="booking-zone">{T.timezone}</label>
      <select
        id="booking-zone"
        aria-label={T.timezoneLabel}
        value={settings.timezone}
        onChange={(e) => setSettings({ ...settings, timezone: e.target.value })}
      >
        {[...new Set([...availableZones(), 'UTC', settings.timezone])].sort().map((z) => (
          <option key={z} value={z}>
            {z.replaceAll('_', ' ')}
          </option>
        ))}
      </select>
      <details>
        <summary>{T.conflicts}</summary>
        {calendars.map((c) => {
          const isBooking = c.accountId === settings.account_id && c.calendarId === settings.calendar_id;
          const ticked = settings.conflict_calendars.some(
            (x) => x.accountId === c.accountId && x.calendarId === c.calendarId,
          );
          return (
            <label key={`${c.accountId}\n${c.calendarId}`} className="booking-check">
              <input
                type="checkbox"
                checked={ticked || isBooking}
                disabled={isBooking}
                onChange={(e) =>
                  setSettings({
                    ...settings,
                    conflict_calendars: e.target.checked
                      ? [...settings.conflict_calendars, { accountId: c.accountId, calendarId: c.calendarId }]
                      : settings.conflict_calendars.filter(
                          (x) => !(x.accountId === c.accountId && x.calendarId === c.calendarId),
                        ),
                  })
                }
              />
              {c.name} · {c.email}
            </label>
          );
        })}
      </details>
      <details>
        <summary>{T.moreOptions}</summary>
        {(
          [
            ['buffer_before', T.bufferBefore, 120],
            ['buffer_after', T.bufferAfter, 120],
            ['notice_minutes', T.notice, 10080],
          ] as const
        ).map(([field, label, most]) => (
          <label key={field} className="booking-field">
            {label}
            <input
              type="number"
              min={0}
              max={most}
              value={settings[field]}
              onChange={(e) =>
                setSettings({ ...settings, [field]: e.target.value === '' ? 0 : Number(e.target.value) })
              }
            />
          </label>
        ))}
        <label className="booking-field">
          {T.perDay}
          <input
            type="number"
            min={1}
            max={50}
            placeholder={T.noLimit}
            value={settings.max_per_day ?? ''}
            onChange={(e) =>
              setSettings({ ...settings, max_per_day: e.target.value === '' ? null : Number(e.target.value) })
            }
          />
        </label>
        <label className="booking-field">
          {T.expires} {T.expiresHint}
          <input
            type="datetime-local"
            onChange={(e) => {
              const value = e.target.value;
              if (value === '') {
                setSettings({ ...settings, expires_at: null });
                return;
              }
              const clock = parseClock(value.slice(11, 16));
              try {
                if (clock === null) throw new Error(T.expiryInvalid);
                setSettings({ ...settings, expires_at: fromWallTime(value.slice(0, 10), clock, settings.timezone) });
              } catch {
                // A wall time the zone can't read leaves the expiry as it was.
                setError(T.expiryInvalid);
              }
            }}
          />
        </label>
        <label className="booking-field">
          {T.question} {T.optional}
          <input
            maxLength={240}
            placeholder={T.questionPlaceholder}
            value={settings.question}
            onChange={(e) => setSettings({ ...settings, question: e.target.value })}
          />
        </label>
      </details>
      <p className="booking-note">{T.reachable}</p>
    </div>
  );

  const offerTime = () => (
    <div className="booking-step">
      <p>
        {settings.title} · {settings.duration_minutes} minutes
      </p>
      <p>{T.dragHint}</p>
      <h3>{T.selectedWindows}</h3>
      {settings.windows.length === 0 ? (
        <p>{T.noWindows}</p>
      ) : (
        <ul className="booking-windows">
          {settings.windows.map((w) => (
            <li key={w.start}>
              {windowText(w, zone)}{' '}
              <button
                type="button"
                aria-label={`Remove ${windowText(w, zone)}`}
                onClick={() => setSettings({ ...settings, windows: settings.windows.filter((x) => x !== w) })}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <OfferGrid
        startDay={gridStart}
        zone={zone}
        duration={settings.duration_minutes}
        busy={busyRanges}
        windows={settings.windows}
        enabled={busyLoaded && !busyLoading && !busy}
        onMove={(days) => setGridStart(addDays(gridStart, days))}
        onOffer={offer}
        onFailure={setError}
      />
      {busyLoading ? (
        <p>{T.checkingFree}</p>
      ) : busyLoaded ? (
        <p>{T.onlyConfirmed}</p>
      ) : (
        <p>
          {T.freeFailed}{' '}
          <button type="button" onClick={() => setBusyRetry((n) => n + 1)}>
            {T.retry}
          </button>
        </p>
      )}
      <fieldset className="booking-by-time">
        <legend>{T.addByTime}</legend>
        <label htmlFor="booking-window-date">{T.windowDate}</label>
        <input
          id="booking-window-date"
          type="date"
          min={today}
          max={addDays(today, 179)}
          value={byTime.date}
          onChange={(e) => setByTime({ ...byTime, date: e.target.value })}
        />
        <label htmlFor="booking-window-start">{T.windowStart}</label>
        <input
          id="booking-window-start"
          type="time"
          value={byTime.start}
          onChange={(e) => setByTime({ ...byTime, start: e.target.value })}
        />
        <label htmlFor="booking-window-end">{T.windowEnd}</label>
        <input
          id="booking-window-end"
          type="time"
          value={byTime.end}
          onChange={(e) => setByTime({ ...byTime, end: e.target.value })}
        />
        <button type="button" disabled={busy} onClick={() => void addByTime()}>
          {T.addWindow}
        </button>
      </fieldset>
    </div>
  );

  const previewStep = () => (
    <div className="booking-step">
      <p>
        {T.guestSees} {slots.length} {T.available}
      </p>
      <div className="booking-guest">
        <div>
          <span className="booking-avatar" aria-hidden="true">
            {(hostName.trim()[0] ?? '·').toUpperCase()}
          </span>
          <h3>{settings.title}</h3>
          <p>🕑 {settings.duration_minutes} minutes</p>
          <p>🎥 Google Meet</p>
          <p>{settings.description || T.catchUp}</p>
        </div>
        <SlotPicker
          key={zone}
          slots={slots}
          zone={zone}
          selected={chosenSlot}
          onChoose={setChosenSlot}
          onReset={() => setChosenSlot(null)}
          loading={false}
        />
      </div>
      <p>{T.underPreview}</p>
    </div>
  );

  const createdView = () => (
    <div className="booking-step">
      <p>✓ {T.ready}</p>
      <p>{T.readyLead}</p>
      <label htmlFor="booking-created">{T.linkField}</label>
      <input id="booking-created" readOnly value={created} onFocus={(e) => e.target.select()} />
      <button type="button" onClick={() => void copy(created)}>
        {copied === created ? T.copied : T.copy}
      </button>
      <button type="button" onClick={() => void openExternal(created)}>
        {T.openPage}
      </button>
      <button
        type="button"
        onClick={() => {
          setCreated('');
          setView('links');
        }}
      >
        {T.seeLinks}
      </button>
    </div>
  );

  const linksView = () => (
    <div className="booking-step">
      {links.length === 0 && <p>{T.noLinks}</p>}
      <ul className="booking-links">
        {links.map((link) => (
          <li key={link.id}>
            <strong>{link.title}</strong>
            <span>
              {link.duration_minutes} min · {link.active ? T.openForBooking : T.paused} · {link.windows.length}{' '}
              {T.offeredWindows}
            </span>
            <button type="button" onClick={() => void copy(link.url)}>
              {copied === link.url ? T.copied : T.copy}
            </button>
            <button type="button" onClick={() => void openExternal(link.url)}>
              {T.preview}
            </button>
            <button
              type="button"
              disabled={busy}
              onClick={() =>
                void act(async () => {
                  await callJson(request, LINKS_PATH, { action: 'active', id: link.id, active: !link.active });
                  await reloadLinks();
                })
              }
            >
              {link.active ? T.pause : T.reopen}
            </button>
          </li>
        ))}
      </ul>
      {bookings.length > 0 && (
        <>
          <h3>{T.bookings}</h3>
          <ul className="booking-bookings">
            {bookings.map((b) => (
              <li key={b.id}>
                {b.title} · {b.guest_name}{' '}
                {new Intl.DateTimeFormat('en-US', { dateStyle: 'medium', timeStyle: 'short', timeZone: zone }).format(
                  new Date(b.start_at),
                )}{' '}
                · {b.status}
                <button type="button" onClick={() => void openExternal(b.manageUrl)}>
                  {T.open}
                </button>
                {b.status === 'confirmed' &&
                  (confirming === b.id ? (
                    <>
                      <button
                        type="button"
                        disabled={busy}
                        onClick={() =>
                          void act(async () => {
                            await callJson(request, LINKS_PATH, { action: 'cancel', id: b.id });
                            setConfirming('');
                            await reloadLinks();
                            onChange();
                          })
                        }
                      >
                        {T.confirmCancel}
                      </button>
                      <button type="button" onClick={() => setConfirming('')}>
                        {T.keepIt}
                      </button>
                    </>
                  ) : (
                    <button type="button" onClick={() => setConfirming(b.id)}>
                      {T.cancel}
                    </button>
                  ))}
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );

  const windowsCount = settings.windows.length;
  const footer = busy
    ? T.moment
    : view === 'links'
      ? `${links.length}${T.footerLinks}`
      : created
        ? T.footerCreated
        : step === 0
          ? T.footerStart
          : `${windowsCount} ${windowsCount === 1 ? 'time window' : 'time windows'} selected`;

  return createPortal(
    <div className="booking-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="booking-dialog" role="dialog" aria-modal="true" aria-labelledby="booking-heading">
        <header>
          <h2 id="booking-heading">{heading}</h2>
          <p>{view === 'links' ? T.leadLinks : T.leadCreate}</p>
          <button
            type="button"
            disabled={busy}
            onClick={() => {
              setError('');
              if (view === 'links') {
                setView('create');
                setCreated('');
                setStep(0);
                setSettings((s) => ({ ...s, title: '', windows: [] }));
              } else {
                setView('links');
              }
            }}
          >
            {view === 'links' ? T.createLink : T.yourLinks}
          </button>
          <button type="button" aria-label={T.close} onClick={close}>
            ×
          </button>
        </header>
        {view === 'create' && !created && (
          <nav aria-label={T.steps} className="booking-steps">
            {T.stepNames.map((name, i) => (
              <button
                key={name}
                type="button"
                aria-current={step === i ? 'step' : undefined}
                disabled={busy || i > step}
                onClick={() => setStep(i)}
              >
                {i + 1} {name}
              </button>
            ))}
          </nav>
        )}
        <div className="booking-content">{content()}</div>
        {error && (
          <p className="booking-error" role="alert">
            {error}
          </p>
        )}
        <footer>
          <span>{footer}</span>
          {view === 'links' ? null : created ? (
            <button type="button" onClick={close}>
              {T.done}
            </button>
          ) : (
            <>
              <button type="button" disabled={busy} onClick={() => (step === 0 ? close() : setStep(step - 1))}>
                {step === 0 ? T.cancel : T.back}
              </button>
              <button
                type="button"
                className="booking-primary"
                disabled={busy || loading}
                onClick={() => void (step === 0 ? chooseFreeTime() : step === 1 ? preview() : createLink())}
              >
                {step === 0 ? T.chooseFreeTime : step === 1 ? T.previewLink : T.createButton}
              </button>
            </>
          )}
        </footer>
      </div>
    </div>,
    document.body,
  );
}
