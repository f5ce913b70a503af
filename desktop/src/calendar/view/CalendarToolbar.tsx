// The calendar toolbar. Buttons of features the workspace does not offer are
// left out rather than drawn disabled.
import { useRef, type MouseEvent } from 'react';
import { DatePicker } from '../pickers';
import type { LocalDate } from '../time';
import { stepLabel, stepTitle, steppedDate } from './dateStep';
import { VIEW_TEXTS } from './texts';
import { useDateStepKeys } from './useDateStepKeys';
import { useToolbarFit } from './useToolbarFit';
import { VIEW_MODES, type ViewMode } from './viewModel';

export interface ToolbarOperations {
  onSidebarToggle?: () => void;
  onCommandOpen?: () => void;
  onQuietViewOpen?: () => void;
  onBookingOpen?: () => void;
  onChatToggle?: () => void;
  chatVisible?: boolean;
  onAccountOpen?: () => void;
  /** Text on the account button, usually the account's initial. */
  accountInitial?: string;
  /** Moves the window; called for presses that land on no control. */
  onWindowDrag?: (event: MouseEvent<HTMLElement>) => void;
}

interface CalendarToolbarProps extends ToolbarOperations {
  sidebarOpen: boolean;
  selectedDate: LocalDate;
  today: LocalDate;
  mode: ViewMode;
  status: string;
  onDateChange: (date: LocalDate) => void;
  onModeChange: (mode: ViewMode) => void;
  /** Opens the editor for a new event at the selected day's next free slot (the N key). */
  onNewEvent?: () => void;
  /** A dialog of the view is open or a drag runs: the stepping keys rest. */
  navigationBlocked?: boolean;
}

/** Presses on these pass to the control; anything else in the toolbar moves the window. */
const INTERACTIVE = 'button, input, select, textarea, a, [role="button"]';

export function CalendarToolbar(props: CalendarToolbarProps) {
  const { sidebarOpen, selectedDate, today, mode, status, onDateChange, onModeChange } = props;
  useDateStepKeys({ selectedDate, mode, blocked: props.navigationBlocked ?? false, onDateChange });
  const toolbar = useRef<HTMLDivElement>(null);
  const compact = useToolbarFit(toolbar);
  const onMouseDown = (event: MouseEvent<HTMLElement>) => {
    if (event.target instanceof Element && event.target.closest(INTERACTIVE)) return;
    props.onWindowDrag?.(event);
  };

  return (
    <div
      ref={toolbar}
      className={`demo-toolbar calendar-toolbar${compact ? ' is-compact' : ''}`}
      onMouseDown={onMouseDown}
    >
      {!sidebarOpen && props.onSidebarToggle && (
        <button
          type="button"
          className="calendar-toolbar-button"
          aria-label={VIEW_TEXTS.openSidebar}
          title={VIEW_TEXTS.openSidebar}
          onClick={props.onSidebarToggle}
        >
          <span aria-hidden="true">☰</span>
        </button>
      )}
      <DatePicker
        value={selectedDate}
        onChange={onDateChange}
        label={VIEW_TEXTS.datePicker}
        variant="month"
        today={today}
      />
      {status && <p className="calendar-feed-status">{status}</p>}
      <span className="calendar-toolbar-spacer" />
      {props.onCommandOpen && (
        <button
          type="button"
          className="calendar-command-trigger"
          aria-label={VIEW_TEXTS.commandLabel}
          title={VIEW_TEXTS.commandTitle}
          aria-keyshortcuts="Meta+K Control+K"
          onClick={props.onCommandOpen}
        >
          <span className="calendar-command-glyph" aria-hidden="true">
            ⌕
          </span>
          <span className="calendar-toolbar-wide">{VIEW_TEXTS.commandText}</span>
          <kbd className="calendar-toolbar-wide">{VIEW_TEXTS.commandShortcut}</kbd>
        </button>
      )}
      {props.onQuietViewOpen && (
        <button
          type="button"
          className="calendar-toolbar-button"
          aria-label={VIEW_TEXTS.quietLabel}
          title={VIEW_TEXTS.quietTitle}
          onClick={props.onQuietViewOpen}
        >
          <span aria-hidden="true">◷</span>
        </button>
      )}
      {props.onBookingOpen && (
        <button
          type="button"
          className="calendar-toolbar-button"
          aria-label={VIEW_TEXTS.booking}
          title={VIEW_TEXTS.booking}
          onClick={props.onBookingOpen}
        >
          <span aria-hidden="true">⇄</span>
        </button>
      )}
      {props.onChatToggle && (
        <button
          type="button"
          className="calendar-toolbar-button"
          aria-label={props.chatVisible ? VIEW_TEXTS.hideChat : VIEW_TEXTS.showChat}
          title={props.chatVisible ? VIEW_TEXTS.hideChat : VIEW_TEXTS.showChat}
          aria-pressed={Boolean(props.chatVisible)}
          aria-controls="desktop-chat-panel"
          onClick={props.onChatToggle}
        >
          <span aria-hidden="true">✦</span>
        </button>
      )}
      {props.onAccountOpen && (
        <button
          type="button"
          className="desktop-account-button"
          aria-label={VIEW_TEXTS.accountLabel}
          title={VIEW_TEXTS.accountTitle}
          onClick={props.onAccountOpen}
        >
          {props.accountInitial ?? '·'}
        </button>
      )}
      {props.onNewEvent && (
        <button
          type="button"
          className="calendar-new-event-button"
          aria-label={VIEW_TEXTS.newEvent}
          title={VIEW_TEXTS.newEventTitle}
          aria-keyshortcuts="N"
          onClick={props.onNewEvent}
        >
          <span aria-hidden="true">+</span> <span className="calendar-toolbar-wide">{VIEW_TEXTS.newEvent}</span>
        </button>
      )}
      <div className="calendar-step-group">
        <button
          type="button"
          className="calendar-step-button"
          aria-label={stepLabel(mode, -1)}
          title={stepTitle(mode, -1)}
          aria-keyshortcuts="PageUp Alt+ArrowLeft"
          onClick={() => onDateChange(steppedDate(selectedDate, mode, -1))}
        >
          <span aria-hidden="true">‹</span>
        </button>
        <button
          type="button"
          className="calendar-today-button"
          title={VIEW_TEXTS.todayTitle}
          aria-keyshortcuts="T"
          onClick={() => onDateChange(today)}
        >
          {VIEW_TEXTS.today}
        </button>
        <button
          type="button"
          className="calendar-step-button"
          aria-label={stepLabel(mode, 1)}
          title={stepTitle(mode, 1)}
          aria-keyshortcuts="PageDown Alt+ArrowRight"
          onClick={() => onDateChange(steppedDate(selectedDate, mode, 1))}
        >
          <span aria-hidden="true">›</span>
        </button>
      </div>
      <select
        className="calendar-mode-select"
        aria-label={VIEW_TEXTS.viewLabel}
        title={VIEW_TEXTS.viewTitle}
        value={mode}
        onChange={(event) => onModeChange(event.target.value as ViewMode)}
      >
        {VIEW_MODES.map((option) => (
          <option key={option} value={option}>
            {option}
          </option>
        ))}
      </select>
    </div>
  );
}
