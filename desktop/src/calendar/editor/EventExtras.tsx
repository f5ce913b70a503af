// The "More" panel: the edit scope of an occurrence first, then the collapsible
// sections: "Repeat & time zone" here, the meeting, file and privacy sections
// in MeetingSections.
import { useMemo, useState } from 'react';
import { availableZones, deviceZone } from '../pickers';
import type { ServiceRequest } from '../../lib';
import { Collapsible } from './Collapsible';
import { MeetingSections } from './MeetingSections';
import { isAppleCalendar, type EventDraft } from './draft';
import { isRepeatLocked } from './recurrence';
import { EditScopeChoice, RecurrenceControls } from './RecurrenceControls';

export interface EventExtrasProps {
  draft: EventDraft;
  update: (fields: Partial<EventDraft>) => void;
  request?: ServiceRequest;
  setBusy?: (busy: boolean) => void;
  refresh?: () => void;
  openExternal?: (url: string) => void;
}

export function EventExtras({ draft, update, ...service }: EventExtrasProps) {
  const [repeatOpen, setRepeatOpen] = useState(false);
  const [extrasError, setExtrasError] = useState('');
  const zones = useMemo(() => availableZones(), []);
  const occurrence = Boolean(draft.recurringEventId);
  const apple = isAppleCalendar(draft);
  const zone = draft.timeZone || deviceZone();
  const sectionId = `${draft.id}-repeat`;

  return (
    <div className="editor-extras">
      {occurrence ? (
        <EditScopeChoice
          scope={draft.recurrenceScope}
          apple={apple}
          onChange={(scope) => update({ recurrenceScope: scope })}
        />
      ) : null}
      <section className="editor-section">
        <button
          type="button"
          className="editor-section-title"
          aria-expanded={repeatOpen}
          aria-controls={sectionId}
          onClick={() => setRepeatOpen((open) => !open)}
        >
          Repeat &amp; time zone
        </button>
        <Collapsible id={sectionId} open={repeatOpen} label="Repeat & time zone">
          <label className="editor-row">
            <span>Time zone</span>
            {/* Stored as typed; whether the platform knows it is tested where the zone is used.
                A zone the user picks is the one the event moves to, so it replaces the
                own zone a draft may still carry beside the times' zone. */}
            <input
              type="text"
              aria-label="Event time zone"
              list={`${draft.id}-zones`}
              value={draft.timeZone ?? deviceZone()}
              onChange={(event) => update({ timeZone: event.target.value, eventTimeZone: undefined })}
            />
            {/* Hundreds of suggestions: built only while the section is open. */}
            {repeatOpen ? (
              <datalist id={`${draft.id}-zones`}>
                {zones.map((name) => (
                  <option key={name} value={name} />
                ))}
              </datalist>
            ) : null}
          </label>
          <RecurrenceControls
            draft={draft}
            update={update}
            zone={zone}
            locked={isRepeatLocked(draft.recurringEventId, draft.recurrenceScope)}
            setExtrasError={setExtrasError}
          />
        </Collapsible>
      </section>
      <MeetingSections draft={draft} update={update} setExtrasError={setExtrasError} {...service} />
      {extrasError ? (
        <p className="editor-error" role="alert">
          {extrasError}
        </p>
      ) : null}
    </div>
  );
}
