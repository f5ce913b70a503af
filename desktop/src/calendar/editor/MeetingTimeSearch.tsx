// "Find a meeting time": asks the service for free times of the guests and
// offers them as buttons; picking one moves the draft there. The settings
// live only while the editor shows the same draft.
import { useState } from 'react';
import type { ServiceRequest } from '../../lib';
import { addDays } from '../time';
import type { EventDraft } from './draft';
import {
  DURATIONS,
  SEARCH_DAYS,
  availabilityQuery,
  pickedTimes,
  slotLabel,
  type AvailabilityAnswer,
  type SearchSettings,
} from './meetingSearch';
import { MEETING_TEXTS, SEARCH_TEXTS as T } from './meetingTexts';

export interface MeetingTimeSearchProps {
  draft: EventDraft;
  zone: string;
  update: (fields: Partial<EventDraft>) => void;
  setExtrasError: (text: string) => void;
  request?: ServiceRequest;
}

function hour(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) ? value : 0;
}

export function MeetingTimeSearch({ draft, zone, update, setExtrasError, request }: MeetingTimeSearchProps) {
  const [settings, setSettings] = useState<SearchSettings>(() => ({
    duration: 30,
    lastDay: addDays(draft.date, 7),
    firstHour: 9,
    lastHour: 18,
    weekends: false,
  }));
  const [searching, setSearching] = useState(false);
  const [answer, setAnswer] = useState<AvailabilityAnswer | null>(null);
  const set = (fields: Partial<SearchSettings>) => setSettings((now) => ({ ...now, ...fields }));
  const latest = addDays(draft.date, SEARCH_DAYS);

  const search = async () => {
    if (!request) return;
    setExtrasError('');
    setSearching(true);
    setAnswer(null);
    try {
      const query = availabilityQuery(draft.source?.accountId ?? '', draft.date, zone, draft.attendees ?? [], settings);
      const response = await request('/api/google/availability', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(query),
      });
      const body: unknown = await response.json().catch(() => null);
      const record = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
      if (!response.ok) {
        throw new Error(typeof record.error === 'string' && record.error ? record.error : MEETING_TEXTS.postFailed);
      }
      setAnswer({
        complete: record.complete === true,
        unavailable: Array.isArray(record.unavailable) ? record.unavailable.map(String) : [],
        slots: Array.isArray(record.slots) ? (record.slots as AvailabilityAnswer['slots']) : [],
      });
    } catch (failure) {
      setExtrasError((failure instanceof Error && failure.message) || T.failed);
    } finally {
      setSearching(false);
    }
  };

  return (
    <div className="editor-search">
      <label className="editor-row">
        <span>{T.duration}</span>
        <select
          aria-label="Meeting duration"
          value={settings.duration}
          onChange={(e) => set({ duration: Number(e.target.value) })}
        >
          {DURATIONS.map((minutes) => (
            <option key={minutes} value={minutes}>
              {minutes}
              {T.minutes}
            </option>
          ))}
        </select>
      </label>
      <label className="editor-row">
        <span>{T.through}</span>
        <input
          type="date"
          aria-label="Search availability through"
          min={draft.date}
          max={latest}
          value={settings.lastDay}
          onChange={(e) => {
            const day = e.target.value;
            if (day && day >= draft.date && day <= latest) set({ lastDay: day });
          }}
        />
      </label>
      <label className="editor-row">
        <span>{T.fromHour}</span>
        <input
          type="number"
          aria-label="Availability start hour"
          min={0}
          max={23}
          value={settings.firstHour}
          onChange={(e) => set({ firstHour: hour(e.target.value) })}
        />
      </label>
      <label className="editor-row">
        <span>{T.untilHour}</span>
        <input
          type="number"
          aria-label="Availability end hour"
          min={1}
          max={24}
          value={settings.lastHour}
          onChange={(e) => set({ lastHour: hour(e.target.value) })}
        />
      </label>
      <label className="editor-switch">
        <input
          type="checkbox"
          role="switch"
          checked={settings.weekends}
          onChange={(e) => set({ weekends: e.target.checked })}
        />
        <span>{T.weekends}</span>
      </label>
      <button type="button" disabled={searching || !request} onClick={() => void search()}>
        {searching ? T.checking : T.find}
      </button>
      {answer ? (
        <div className="editor-search-answer">
          <p>{answer.complete ? T.complete : `${T.partialStart}${answer.unavailable.join(', ')}${T.partialEnd}`}</p>
          {answer.slots.length === 0 ? <p>{T.none}</p> : null}
          {answer.slots.map((slot) => (
            <button key={slot.start} type="button" onClick={() => update(pickedTimes(slot, zone))}>
              {slotLabel(slot.start, zone)}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
