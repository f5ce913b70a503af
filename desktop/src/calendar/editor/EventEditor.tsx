// The modal editor dialog: one event in full, or one task. The calendar view
// holds its state (useEditorState) and receives saved and deleted events back
// for its grid; every change goes out through sendEventChange.
import { useCallback, useEffect, useRef, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import type { ServiceRequest } from '../../lib';
import { TASK_GROUPS, type Task, type TaskGroup } from '../../tasks';
import { followSteps, type ChangeStep, type SendEventChange } from '../change';
import type { FeedCalendar, GridEvent } from '../feed';
import type { LocalDate } from '../time';
import { loadEventDetails, mergeDetails } from './details';
import {
  CONVERSION_FALLBACK,
  TIME_RANGE_ERROR,
  TITLE_MAX,
  gridCopy,
  isExistingEvent,
  newEventDraft,
  timesAreValid,
  type EventDraft,
} from './draft';
import { EventComposer } from './EventComposer';
import { RECURRENCE_TEXTS, validateRecurrenceRules } from './recurrence';
import type { EditorHandle } from './useEditorState';
import './editor.css';

/** The close animation: fade, drop 8 px and shrink slightly, holding the end state. */
const CLOSE_FRAMES: Keyframe[] = [{ opacity: 0, transform: 'translateY(8px) scale(0.985)' }];
const CLOSE_TIMING: KeyframeAnimationOptions = {
  duration: 160,
  easing: 'cubic-bezier(0.4, 0, 1, 1)',
  fill: 'forwards',
};

/** Start and end minutes of an event made by "Schedule on calendar". */
const SCHEDULE_START = 540;
const SCHEDULE_END = 600;

export interface EventEditorProps {
  editor: EditorHandle;
  calendars: readonly FeedCalendar[];
  gridEvents: readonly GridEvent[];
  calendarZone: string;
  /** Today in the calendar zone (for the date picker). */
  today: LocalDate;
  /** The calendar's selected day ("Schedule on calendar" puts the event there). */
  selectedDate: LocalDate;
  sendEventChange: SendEventChange;
  /** Keep it stable across renders: a new function asks for the details again. */
  request: ServiceRequest;
  announce: (text: string) => void;
  /** The calendar reloads its feed (after an invitation answer). */
  refresh?: () => void;
  openExternal?: (url: string) => void;
  /** After the dialog has closed and its state is cleared. */
  onClose?: () => void;
  /** The grid copy (in the calendar zone) of a saved event, and the task it was scheduled from. */
  onSaved: (event: EventDraft, sourceTask?: string) => void;
  onDeleted: (event: EventDraft) => void;
  /** Whether the task list holds a task with this id ("Edit task" and "Delete"). */
  hasTask?: (id: string) => boolean;
  onSaveTask?: (task: Task) => void;
  onDeleteTask?: (task: Task) => void;
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

const FOCUSABLE = 'button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled)';

/** Tab and Shift+Tab wrap around inside the dialog, as they do in a modal. */
function keepFocusInside(event: KeyboardEvent, container: HTMLElement | null): void {
  if (!container) return;
  // Walked one element at a time: some selector engines return a selector
  // list grouped per selector rather than in document order.
  const focusable = [...container.querySelectorAll<HTMLElement>('*')].filter(
    (element) => element.matches(FOCUSABLE) && !element.closest('[inert]'),
  );
  const first = focusable[0];
  const last = focusable.at(-1);
  if (!first || !last) return;
  if (document.activeElement === container) {
    // The box itself (after a click on its heading): Tab goes in, never out.
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}

export function EventEditor(props: EventEditorProps) {
  const { editor, calendarZone, gridEvents, sendEventChange, announce, onClose } = props;
  const { state } = editor;
  const dialog = useRef<HTMLDivElement>(null);
  const title = useRef<HTMLInputElement>(null);
  const shown = useRef(false);
  const closingRef = useRef(false);

  // Show the dialog when a state arrives while it is hidden.
  useEffect(() => {
    const element = dialog.current;
    if (!state) {
      // The host may clear the state itself; the next state opens a fresh dialog.
      shown.current = false;
      return;
    }
    if (!element || shown.current) return;
    shown.current = true;
    closingRef.current = false;
    title.current?.focus();
  }, [state]);

  // Details of an existing event, reloaded whenever the draft's identity or
  // target changes. A newer run or the close aborts the older request.
  const draft = state?.kind === 'event' ? state.value : null;
  const draftId = draft?.id;
  const accountId = draft?.source?.accountId;
  const calendarId = draft?.source?.calendarId;
  const eventId = draft?.source?.eventId;
  const { setError, setLoading, updateWith } = editor;
  const { request } = props;
  // The zone the answer is merged in is the one shown when the request starts: a zone change alone is no reason
  // to ask again, so the request's run reads it from here instead of depending on it.
  const calendarZoneRef = useRef(calendarZone);
  calendarZoneRef.current = calendarZone;
  useEffect(() => {
    if (draftId === undefined) return;
    const zoneAtStart = calendarZoneRef.current;
    setError('');
    if (!eventId || accountId === undefined || calendarId === undefined) {
      setLoading(false);
      return;
    }
    const controller = new AbortController();
    setLoading(true);
    loadEventDetails(request, { accountId, calendarId, eventId }, controller.signal)
      .then((result) => {
        if (controller.signal.aborted) return;
        if (result.ok) {
          // Merged into the draft as it is now, so edits made meanwhile survive;
          // an answer for another draft is dropped.
          updateWith((current) =>
            current.id === draftId ? mergeDetails(current, result.answer, zoneAtStart) : current,
          );
        } else {
          setError(result.error);
        }
        setLoading(false);
      })
      .catch(() => {
        // Aborted: the newer run or the close owns the flags now.
      });
    return () => controller.abort();
  }, [draftId, accountId, calendarId, eventId, request, setError, setLoading, updateWith]);

  const finishClose = useCallback(() => {
    shown.current = false;
    closingRef.current = false;
    editor.setLoading(false);
    editor.clear();
    onClose?.();
  }, [editor, onClose]);

  const beginClose = useCallback(
    (afterChange = false) => {
      if (closingRef.current || editor.busy || (editor.saving && !afterChange)) return;
      const element = dialog.current;
      if (!element || !shown.current || prefersReducedMotion() || typeof element.animate !== 'function') {
        finishClose();
        return;
      }
      closingRef.current = true;
      editor.setClosing(true);
      const animation = element.animate(CLOSE_FRAMES, CLOSE_TIMING);
      animation.onfinish = finishClose;
      animation.oncancel = finishClose;
    },
    [editor, finishClose],
  );

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Tab') {
      keepFocusInside(event, dialog.current);
      return;
    }
    if (event.key !== 'Escape') return;
    event.preventDefault();
    beginClose();
  };

  if (!state) return null;
  const blocked = editor.saving || editor.loading || editor.busy || editor.closing;
  const closeBlocked = editor.saving || editor.busy || editor.closing;

  const saveEvent = async (value: EventDraft) => {
    const trimmed = value.title.trim();
    if (!trimmed || blocked) return;
    if (!timesAreValid(value)) {
      editor.setError(TIME_RANGE_ERROR);
      return;
    }
    if (value.recurrenceRules) {
      const problem = validateRecurrenceRules(value.recurrenceRules);
      if (problem !== null) {
        editor.setError(problem || RECURRENCE_TEXTS.fallback);
        return;
      }
    }
    const toSend: EventDraft = { ...value, title: trimmed };
    const existing = isExistingEvent(toSend, gridEvents);
    editor.setSaving(true);
    let copy: EventDraft;
    try {
      copy = gridCopy(toSend, calendarZone);
    } catch (failure) {
      editor.setSaving(false);
      editor.setError((failure instanceof Error && failure.message) || CONVERSION_FALLBACK);
      return;
    }
    // The grid copy takes the id and version the service gave the saved event,
    // so a change made on the grid before the feed reloads names them.
    let steps: readonly ChangeStep[] = [];
    const saved = await sendEventChange(existing ? 'update' : 'create', toSend, {
      onAccepted: (accepted) => {
        steps = accepted;
      },
    });
    editor.setSaving(false);
    if (!saved) return;
    props.onSaved(followSteps(copy, steps), state.kind === 'event' ? state.sourceTask : undefined);
    announce(`${trimmed} saved.`);
    beginClose(true);
  };

  const deleteEvent = async (value: EventDraft) => {
    if (blocked) return;
    editor.setSaving(true);
    const deleted = await sendEventChange('delete', value);
    editor.setSaving(false);
    if (!deleted) return;
    props.onDeleted(value);
    announce(`${value.title.trim() || 'Event'} deleted.`);
    beginClose(true);
  };

  const saveTask = (task: Task) => {
    const trimmed = task.title.trim();
    if (!trimmed || closeBlocked) return;
    props.onSaveTask?.({ ...task, title: trimmed });
    beginClose();
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (state.kind === 'event') void saveEvent(state.value);
    else saveTask(state.value);
  };

  const setTitle = (text: string) => {
    if (state.kind === 'event') editor.update({ title: text });
    else editor.open({ ...state, value: { ...state.value, title: text } });
  };

  let heading: string;
  let submitText: string;
  let body: ReactNode;
  let deleteButton: ReactNode = null;
  if (state.kind === 'event') {
    const value = state.value;
    const existing = isExistingEvent(value, gridEvents);
    heading = existing ? 'Edit event' : 'New event';
    submitText = editor.saving
      ? 'Saving…'
      : editor.loading
        ? 'Loading details…'
        : existing
          ? 'Save event'
          : 'Create event';
    body = (
      <EventComposer
        key={value.id}
        draft={value}
        update={editor.update}
        calendars={props.calendars}
        existing={existing}
        today={props.today}
        service={{
          request: props.request,
          setBusy: editor.setBusy,
          ...(props.refresh ? { refresh: props.refresh } : {}),
          ...(props.openExternal ? { openExternal: props.openExternal } : {}),
        }}
      />
    );
    if (value.source?.eventId) {
      deleteButton = (
        <button type="button" className="editor-delete" disabled={blocked} onClick={() => void deleteEvent(value)}>
          Delete
        </button>
      );
    }
  } else {
    const task = state.value;
    const known = props.hasTask?.(task.id) ?? false;
    heading = known ? 'Edit task' : 'New task';
    submitText = 'Save task';
    body = (
      <div className="editor-task">
        <label className="editor-stack">
          <span>List</span>
          <select
            aria-label="Task list"
            value={task.group}
            onChange={(event) => editor.open({ ...state, value: { ...task, group: event.target.value as TaskGroup } })}
          >
            {TASK_GROUPS.map((group) => (
              <option key={group} value={group}>
                {group}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          className="editor-secondary"
          disabled={closeBlocked}
          onClick={() =>
            editor.open({
              kind: 'event',
              value: newEventDraft({
                date: props.selectedDate,
                start: SCHEDULE_START,
                end: SCHEDULE_END,
                calendars: props.calendars,
                calendarZone,
                title: task.title,
              }),
              sourceTask: task.id,
            })
          }
        >
          Schedule on calendar
        </button>
      </div>
    );
    if (known) {
      deleteButton = (
        <button
          type="button"
          className="editor-delete"
          disabled={closeBlocked}
          onClick={() => {
            props.onDeleteTask?.(task);
            beginClose();
          }}
        >
          Delete
        </button>
      );
    }
  }

  const titleBlocked = state.kind === 'event' ? blocked : closeBlocked;
  return (
    // Not a native modal <dialog>: the date picker's popover lives in a portal on
    // the page, and a top-layer modal would make it inert and draw over it.
    <div className="editor-backdrop" data-closing={editor.closing}>
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby="editor-heading"
        className={`editor-dialog editor-dialog-${state.kind}`}
        // Focusable itself, so a click on its heading or a gap keeps the focus
        // (and with it Escape and the Tab trap) inside rather than on the page.
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <form className="editor-form" onSubmit={onSubmit} noValidate>
          <header className="editor-header">
            <h2 id="editor-heading">{heading}</h2>
            <button
              type="button"
              className="editor-close"
              aria-label="Close editor"
              disabled={closeBlocked}
              onClick={() => beginClose()}
            >
              ×
            </button>
          </header>
          <div className="editor-body">
            <label className="editor-title">
              <span className="editor-visually-hidden">Title</span>
              {/* Kept outside the disabled field group so it holds the focus while details load. */}
              <input
                ref={title}
                type="text"
                placeholder="What’s the plan?"
                required
                maxLength={TITLE_MAX}
                readOnly={titleBlocked}
                aria-disabled={titleBlocked}
                value={state.value.title}
                onChange={(event) => setTitle(event.target.value)}
              />
            </label>
            <fieldset className="editor-fields" disabled={state.kind === 'event' ? blocked : closeBlocked}>
              {body}
            </fieldset>
            {editor.error ? (
              <p className="editor-error" role="alert">
                {editor.error}
              </p>
            ) : null}
          </div>
          <footer className="editor-actions">
            {deleteButton}
            <span className="editor-spacer" />
            <button type="button" disabled={closeBlocked} onClick={() => beginClose()}>
              Cancel
            </button>
            <button type="submit" className="editor-primary" disabled={state.kind === 'event' ? blocked : closeBlocked}>
              {submitText}
            </button>
          </footer>
        </form>
      </div>
    </div>
  );
}
