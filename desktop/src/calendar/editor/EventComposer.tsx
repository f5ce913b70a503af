// The event fields of the editor. Mounted per draft id, so the typed guest
// text, the disclosures the user toggled and the "More" panel start afresh
// for each event.
import { useState } from 'react';
import { EVENT_PALETTE, type FeedCalendar } from '../feed';
import { DatePicker } from '../pickers';
import { formatClock, parseClock, type LocalDate } from '../time';
import { Collapsible } from './Collapsible';
import {
  DESCRIPTION_MAX,
  LOCATION_MAX,
  durationText,
  isAppleCalendar,
  isWritable,
  parseGuests,
  reminderKey,
  reminderOptions,
  type EventDraft,
} from './draft';
import { EventExtras, type EventExtrasProps } from './EventExtras';

export interface EventComposerProps {
  draft: EventDraft;
  update: (fields: Partial<EventDraft>) => void;
  calendars: readonly FeedCalendar[];
  existing: boolean;
  today: LocalDate;
  /** What the "More" panel's answer and upload reach the service with. */
  service?: Omit<EventExtrasProps, 'draft' | 'update'>;
}

type Panel = 'guests' | 'notes' | 'more';

const calendarKey = (accountId: string, calendarId: string) => `${accountId}\u0000${calendarId}`;

export function EventComposer({ draft, update, calendars, existing, today, service }: EventComposerProps) {
  const attendees = draft.attendees ?? [];
  const [toggled, setToggled] = useState<Partial<Record<Panel, boolean>>>({});
  const [guestText, setGuestText] = useState<string | null>(null);
  const apple = isAppleCalendar(draft);

  // Until the user toggles a panel, it opens when it has something to show.
  const initiallyOpen: Record<Panel, boolean> = {
    guests: attendees.length > 0,
    notes: Boolean(draft.description),
    more:
      Boolean(draft.recurringEventId) ||
      (draft.recurrenceRules?.length ?? 0) > 0 ||
      Boolean(draft.meetingUrl) ||
      (draft.attachments?.length ?? 0) > 0,
  };
  const isOpen = (panel: Panel) => toggled[panel] ?? initiallyOpen[panel];
  const toggle = (panel: Panel) => setToggled((current) => ({ ...current, [panel]: !isOpen(panel) }));

  const offered = existing ? calendars : calendars.filter(isWritable);
  const selected = draft.source ? calendarKey(draft.source.accountId, draft.source.calendarId) : '';
  const reminders = reminderOptions(draft.reminderMinutes);

  const setTime = (field: 'start' | 'end', text: string) => {
    // An emptied field keeps the value it had.
    if (text) update({ [field]: parseClock(text) });
  };

  return (
    <div className="editor-composer">
      <div className="editor-schedule">
        <DatePicker
          label="Event date"
          variant="compact"
          value={draft.date}
          today={today}
          onChange={(date) => update({ date })}
        />
        {draft.allDay ? null : (
          <>
            <input
              type="time"
              aria-label="Start time"
              step={60}
              min="00:00"
              max="23:59"
              value={formatClock(draft.start % 1440)}
              onChange={(event) => setTime('start', event.target.value)}
            />
            <span aria-hidden="true">–</span>
            <input
              type="time"
              aria-label="End time"
              step={60}
              min="00:00"
              max="23:59"
              value={formatClock(draft.end % 1440)}
              onChange={(event) => setTime('end', event.target.value)}
            />
          </>
        )}
        <label className="editor-switch">
          <input
            type="checkbox"
            role="switch"
            checked={draft.allDay === true}
            onChange={(event) => update({ allDay: event.target.checked })}
          />
          <span>All day</span>
        </label>
        <span className="editor-duration" aria-live="polite">
          {durationText(draft)}
        </span>
      </div>

      <input
        type="text"
        className="editor-location"
        aria-label="Location"
        placeholder="Add a place or video link"
        maxLength={LOCATION_MAX}
        value={draft.location ?? ''}
        onChange={(event) => update({ location: event.target.value })}
      />

      <div className="editor-disclosures" role="group" aria-label="Event details">
        {(['guests', 'notes', 'more'] as const).map((panel) => (
          <button
            key={panel}
            type="button"
            aria-expanded={isOpen(panel)}
            aria-controls={`${draft.id}-${panel}`}
            onClick={() => toggle(panel)}
          >
            {panel === 'guests' ? 'Guests' : panel === 'notes' ? 'Notes' : 'More'}
            {panel === 'guests' && attendees.length > 0 ? (
              <span className="editor-count"> {attendees.length}</span>
            ) : null}
          </button>
        ))}
      </div>

      <Collapsible id={`${draft.id}-guests`} open={isOpen('guests')} label="Guests">
        <label className="editor-stack">
          <span>{apple ? 'Guests (managed in Apple Calendar)' : 'Add guests'}</span>
          <input
            type="text"
            aria-label="Guests"
            placeholder="Email addresses, separated by commas"
            readOnly={apple}
            value={guestText ?? attendees.join(', ')}
            onChange={(event) => {
              setGuestText(event.target.value);
              update({ attendees: parseGuests(event.target.value) });
            }}
          />
        </label>
      </Collapsible>

      <Collapsible id={`${draft.id}-notes`} open={isOpen('notes')} label="Notes">
        <textarea
          aria-label="Notes"
          placeholder="Add notes (optional)"
          rows={3}
          maxLength={DESCRIPTION_MAX}
          value={draft.description ?? ''}
          onChange={(event) => update({ description: event.target.value })}
        />
      </Collapsible>

      <Collapsible id={`${draft.id}-more`} open={isOpen('more')} label="More">
        <EventExtras draft={draft} update={update} {...service} />
      </Collapsible>

      <div className="editor-choices">
        <label className="editor-stack">
          <span>Reminder</span>
          <select
            value={reminderKey(draft.reminderMinutes)}
            onChange={(event) => {
              const option = reminders.find((entry) => reminderKey(entry.value) === event.target.value);
              update({ reminderMinutes: option?.value });
            }}
          >
            {reminders.map((option) => (
              <option key={reminderKey(option.value)} value={reminderKey(option.value)}>
                {option.label}
              </option>
            ))}
          </select>
        </label>
        <label className="editor-stack">
          <span>Calendar</span>
          <select
            aria-label="Calendar"
            value={selected}
            disabled={existing}
            onChange={(event) => {
              const calendar = offered.find((entry) => calendarKey(entry.accountId, entry.id) === event.target.value);
              if (calendar) update({ source: { accountId: calendar.accountId, calendarId: calendar.id, eventId: '' } });
            }}
          >
            {selected === '' ? <option value="">No calendar</option> : null}
            {offered.map((calendar) => (
              <option
                key={calendarKey(calendar.accountId, calendar.id)}
                value={calendarKey(calendar.accountId, calendar.id)}
              >
                {calendar.name}
              </option>
            ))}
          </select>
        </label>
      </div>

      <div className="editor-swatches" role="group" aria-label="Event color">
        {EVENT_PALETTE.map((color) => (
          <button
            key={color}
            type="button"
            className={`editor-swatch editor-swatch-${color}`}
            aria-label={`Color ${color}`}
            aria-pressed={draft.color === color}
            onClick={() => update({ color })}
          >
            {draft.color === color ? <span aria-hidden="true">✓</span> : null}
          </button>
        ))}
      </div>
    </div>
  );
}
