// The quiet clock: the time large, the date, the zone, and the quick timer,
// over the whole window. Escape returns to the calendar.
import { useEffect, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { ProductMark } from '../account';
import { Chime } from './chime';
import { QUIET_TEXTS } from './texts';
import { QuickTimer, countdownText, customDuration, isPaused, isRunning } from './quickTimer';
import './quietClock.css';

const PRESETS = [5, 15, 25];

/** The timer and its chime for the workspace's life; the clock is read again when the window comes back. */
export function useQuickTimer(): { timer: QuickTimer; chime: Chime } {
  const [parts] = useState(() => {
    const chime = new Chime();
    return { chime, timer: new QuickTimer(() => chime.play()) };
  });
  useEffect(() => {
    const again = () => parts.timer.update();
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', again);
    return () => {
      window.removeEventListener('focus', again);
      document.removeEventListener('visibilitychange', again);
      parts.timer.dispose();
      parts.chime.close();
    };
  }, [parts]);
  return parts;
}

export interface QuietClockViewProps {
  open: boolean;
  onClose: () => void;
  timer: QuickTimer;
  chime: Chime;
}

export function QuietClockView(props: QuietClockViewProps) {
  if (!props.open) return null;
  return <OpenClock {...props} />;
}

function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const again = () => setNow(new Date());
    const timer = setInterval(again, 1000);
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', again);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', again);
      document.removeEventListener('visibilitychange', again);
    };
  }, []);
  return now;
}

function clockParts(now: Date) {
  const parts = new Intl.DateTimeFormat(undefined, { hour: 'numeric', minute: '2-digit' }).formatToParts(now);
  const hour = parts.find((part) => part.type === 'hour')?.value ?? '';
  const minute = parts.find((part) => part.type === 'minute')?.value ?? '';
  const period = parts.find((part) => part.type === 'dayPeriod')?.value ?? '';
  const zone =
    new Intl.DateTimeFormat(undefined, { timeZoneName: 'short' })
      .formatToParts(now)
      .find((part) => part.type === 'timeZoneName')?.value ?? '';
  return {
    hour,
    minute,
    period,
    zone,
    weekday: now.toLocaleDateString(undefined, { weekday: 'long' }),
    date: now.toLocaleDateString(undefined, { month: 'long', day: 'numeric', year: 'numeric' }),
  };
}

function OpenClock({ onClose, timer, chime }: QuietClockViewProps) {
  const now = useNow();
  const clock = clockParts(now);
  const state = useSyncExternalStore(timer.subscribe, timer.getState);
  const running = isRunning(state);
  const paused = isPaused(state);
  const [customOpen, setCustomOpen] = useState(false);
  const [minutes, setMinutes] = useState(String(Math.floor(state.durationS / 60)));
  const [seconds, setSeconds] = useState(String(state.durationS % 60));
  const [customError, setCustomError] = useState('');

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  const countdown = countdownText(state.remainingMs);
  const startOrPause = () => {
    if (running) {
      timer.pause();
      return;
    }
    chime.prepare();
    setCustomOpen(false);
    timer.start();
  };
  const setCustom = () => {
    const total = customDuration(Number(minutes), Number(seconds));
    if (total === null) {
      setCustomError(QUIET_TEXTS.customError);
      return;
    }
    setCustomError('');
    timer.setDuration(total);
    setCustomOpen(false);
  };
  const status = state.finished
    ? QUIET_TEXTS.finished
    : running
      ? QUIET_TEXTS.running
      : paused
        ? QUIET_TEXTS.paused
        : QUIET_TEXTS.ready;
  const buttonText = running
    ? QUIET_TEXTS.pause
    : paused
      ? QUIET_TEXTS.resume
      : state.finished
        ? QUIET_TEXTS.again
        : QUIET_TEXTS.start;

  return (
    <div
      className="quiet-clock"
      role="dialog"
      aria-modal="true"
      aria-label={QUIET_TEXTS.dialog}
      // Keys stay in the view: the calendar's shortcuts rest while it shows.
      onKeyDown={(event: KeyboardEvent) => event.stopPropagation()}
    >
      <header className="quiet-clock-header">
        <ProductMark size={22} />
        <span>{QUIET_TEXTS.product}</span>
      </header>
      <div className="quiet-clock-centre">
        <p className="quiet-clock-weekday">{clock.weekday}</p>
        <p className="quiet-clock-time">
          {clock.hour}
          <span className="quiet-clock-colon">:</span>
          {clock.minute}
          {clock.period && <small className="quiet-clock-period">{clock.period}</small>}
        </p>
        <p className="quiet-clock-date">{clock.date}</p>
        <section className="quick-timer">
          <div className="quick-timer-presets">
            {PRESETS.map((preset) => (
              <button
                key={preset}
                type="button"
                aria-pressed={!customOpen && state.durationS === preset * 60}
                disabled={running}
                onClick={() => timer.setDuration(preset * 60)}
              >
                {QUIET_TEXTS.presetLabel(preset)}
              </button>
            ))}
            <button
              type="button"
              aria-expanded={customOpen}
              disabled={running}
              onClick={() => setCustomOpen(!customOpen)}
            >
              {QUIET_TEXTS.custom}
            </button>
          </div>
          {customOpen && (
            <form
              className="quick-timer-custom"
              onSubmit={(event) => {
                event.preventDefault();
                setCustom();
              }}
            >
              <label>
                <input
                  type="number"
                  min={0}
                  max={180}
                  step={1}
                  value={minutes}
                  onChange={(event) => setMinutes(event.target.value)}
                />
                {QUIET_TEXTS.minutes}
              </label>
              <label>
                <input
                  type="number"
                  min={0}
                  max={59}
                  step={1}
                  value={seconds}
                  onChange={(event) => setSeconds(event.target.value)}
                />
                {QUIET_TEXTS.seconds}
              </label>
              <button type="submit">{QUIET_TEXTS.setTimer}</button>
              {customError && <p role="alert">{customError}</p>}
            </form>
          )}
          <p
            className="quick-timer-countdown"
            aria-label={QUIET_TEXTS.countdownSpoken(countdown.minutes, countdown.seconds)}
          >
            {countdown.text}
          </p>
          <div className="quick-timer-track" aria-hidden="true">
            <div
              className="quick-timer-bar"
              style={{ width: `${(state.remainingMs / (state.durationS * 1000)) * 100}%` }}
            />
          </div>
          <div className="quick-timer-controls">
            <button type="button" onClick={startOrPause}>
              <span aria-hidden="true">{running ? '❚❚' : '▶'}</span> {buttonText}
            </button>
            <button
              type="button"
              aria-label={QUIET_TEXTS.reset}
              title={QUIET_TEXTS.reset}
              onClick={() => timer.reset()}
            >
              ↺
            </button>
          </div>
          <p className="quick-timer-status" role="status">
            {status}
          </p>
        </section>
      </div>
      <footer className="quiet-clock-footer">
        <span>{clock.zone ? `${QUIET_TEXTS.yourTime} · ${clock.zone}` : QUIET_TEXTS.yourTime}</span>
        <span className="quiet-clock-escape">{QUIET_TEXTS.escape}</span>
      </footer>
    </div>
  );
}
