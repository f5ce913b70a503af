// The repeat controls of the "Repeat & time zone" section and the edit-scope
// choice for occurrences. Every control is recomputed from `recurrenceRules`
// at each render; the rule text keeps no state of its own.
import { useState } from 'react';
import type { RecurrenceScope } from '../change';
import {
  RECURRENCE_TEXTS,
  WEEKDAY_CODES,
  advancedLines,
  defaultUntilDay,
  endingChanges,
  lastDayFromUntil,
  monthlyChanges,
  monthlyPattern,
  partValue,
  repeatEnding,
  repeatInterval,
  rewriteRule,
  ruleParts,
  toggleWeekday,
  untilValue,
  weeklyDays,
  type MonthlyPattern,
  type RepeatEnding,
  type RulePart,
} from './recurrence';
import type { EventDraft } from './draft';

const FREQUENCY_OPTIONS = [
  { label: 'Never', value: '' },
  { label: 'Daily', value: 'DAILY' },
  { label: 'Weekly', value: 'WEEKLY' },
  { label: 'Monthly', value: 'MONTHLY' },
  { label: 'Yearly', value: 'YEARLY' },
] as const;

const WEEKDAY_LABELS: Record<string, string> = {
  MO: 'Mon',
  TU: 'Tue',
  WE: 'Wed',
  TH: 'Thu',
  FR: 'Fri',
  SA: 'Sat',
  SU: 'Sun',
};

export interface RecurrenceControlsProps {
  draft: EventDraft;
  update: (fields: Partial<EventDraft>) => void;
  /** The zone the repeat end is read in: the draft's zone, else the system zone. */
  zone: string;
  locked: boolean;
  setExtrasError: (text: string) => void;
}

export function RecurrenceControls({ draft, update, zone, locked, setExtrasError }: RecurrenceControlsProps) {
  const rules = draft.recurrenceRules;
  const parts = ruleParts(rules);
  const freq = partValue(parts, 'FREQ');
  const ending = repeatEnding(parts);
  const allDay = draft.allDay === true;
  // The advanced area shows what the user typed (a fresh line break, an empty
  // line) for as long as the rules are the ones that text produced.
  const [typed, setTyped] = useState<string | null>(null);
  const joined = (rules ?? []).join('\n');
  const advancedText = typed !== null && advancedLines(typed).join('\n') === joined ? typed : joined;

  const apply = (changes: RulePart[]) => update({ recurrenceRules: rewriteRule(rules, changes) });

  const untilFor = (day: string) => {
    const result = untilValue(day, allDay, zone);
    if (result.error) setExtrasError(result.error);
    return result;
  };

  const onEnding = (next: RepeatEnding) => {
    const until = next === 'date' ? untilFor(defaultUntilDay(draft.date)) : { value: '', error: '' };
    apply(endingChanges(next, until));
  };

  const knownFreq = FREQUENCY_OPTIONS.some((option) => option.value === freq);
  const days = weeklyDays(parts, draft.date);

  return (
    <div className="editor-repeat">
      {locked ? <p className="editor-note">{RECURRENCE_TEXTS.locked}</p> : null}
      <label className="editor-row">
        <span>Repeat</span>
        <select
          aria-label="Repeat"
          value={freq}
          disabled={locked}
          onChange={(event) => apply([['FREQ', event.target.value]])}
        >
          {FREQUENCY_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
          {/* A rule written elsewhere (HOURLY, SECONDLY…) stays readable until it is changed. */}
          {knownFreq ? null : (
            <option value={freq} disabled>
              {`Custom (${freq.toLowerCase()})`}
            </option>
          )}
        </select>
      </label>

      {freq ? (
        <>
          <label className="editor-row">
            <span>Every</span>
            <input
              type="number"
              aria-label="Repeat interval"
              min={1}
              max={1000}
              value={repeatInterval(parts)}
              disabled={locked}
              onChange={(event) => apply([['INTERVAL', event.target.value]])}
            />
          </label>
          <label className="editor-row">
            <span>Ends</span>
            <select
              aria-label="Repeat ending"
              value={ending}
              disabled={locked}
              onChange={(event) => onEnding(event.target.value as RepeatEnding)}
            >
              <option value="never">Never</option>
              <option value="count">After a number of events</option>
              <option value="date">On a date</option>
            </select>
          </label>
        </>
      ) : null}

      {partValue(parts, 'COUNT') ? (
        <label className="editor-row">
          <span>Occurrences</span>
          <input
            type="number"
            aria-label="Occurrence count"
            min={1}
            max={10000}
            value={partValue(parts, 'COUNT')}
            disabled={locked}
            onChange={(event) => apply([['COUNT', event.target.value]])}
          />
        </label>
      ) : null}

      {partValue(parts, 'UNTIL') ? (
        <label className="editor-row">
          <span>Last day</span>
          <input
            type="date"
            aria-label="Repeat until"
            min={draft.date}
            value={lastDayFromUntil(partValue(parts, 'UNTIL'), zone)}
            disabled={locked}
            onChange={(event) => {
              const day = event.target.value;
              apply([['UNTIL', day ? untilFor(day).value : '']]);
            }}
          />
        </label>
      ) : null}

      {freq === 'WEEKLY' ? (
        <div className="editor-row">
          <span id={`${draft.id}-weekdays`}>On these days</span>
          <div className="editor-weekdays" role="group" aria-labelledby={`${draft.id}-weekdays`}>
            {WEEKDAY_CODES.map((code) => (
              <button
                key={code}
                type="button"
                role="switch"
                aria-checked={days.includes(code)}
                disabled={locked}
                onClick={() => update({ recurrenceRules: toggleWeekday(rules, code, draft.date) })}
              >
                {WEEKDAY_LABELS[code]}
              </button>
            ))}
          </div>
        </div>
      ) : null}

      {freq === 'MONTHLY' ? (
        <label className="editor-row">
          <span>Monthly pattern</span>
          <select
            aria-label="Monthly repeat pattern"
            value={monthlyPattern(parts)}
            disabled={locked}
            onChange={(event) => apply(monthlyChanges(event.target.value as MonthlyPattern, draft.date))}
          >
            <option value="date">Same day of the month</option>
            <option value="weekday">Same weekday and week</option>
          </select>
        </label>
      ) : null}

      <label className="editor-stack">
        <span>Advanced rules</span>
        <textarea
          aria-label="Advanced recurrence rules"
          rows={2}
          placeholder="RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR"
          value={advancedText}
          disabled={locked}
          onChange={(event) => {
            setTyped(event.target.value);
            update({ recurrenceRules: advancedLines(event.target.value) });
          }}
        />
      </label>
      <p className="editor-hint">RRULE, EXDATE and RDATE are supported. Existing custom rules are preserved.</p>
    </div>
  );
}

const SCOPE_NOTES: Record<RecurrenceScope, string> = {
  instance: '',
  series: 'If you move the series to a different day, check its repeat pattern too.',
  following:
    'Later exceptions are reset when the series is split. Slack reminders for those events are cancelled; set new reminders after saving.',
};

export interface EditScopeChoiceProps {
  scope: RecurrenceScope | undefined;
  apple: boolean;
  onChange: (scope: RecurrenceScope) => void;
}

export function EditScopeChoice({ scope = 'instance', apple, onChange }: EditScopeChoiceProps) {
  const note = SCOPE_NOTES[scope];
  return (
    <div className="editor-scope">
      <label className="editor-row">
        <span>Apply changes to</span>
        <select
          aria-label="Apply changes to"
          value={scope}
          onChange={(event) => onChange(event.target.value as RecurrenceScope)}
        >
          <option value="instance">Only this event</option>
          <option value="series">The entire series</option>
          {/* Apple calendars cannot split a series. */}
          <option value="following" disabled={apple}>
            This and following events
          </option>
        </select>
      </label>
      {note ? <p className="editor-note">{note}</p> : null}
    </div>
  );
}
