// The "More" panel's sections after the repeat controls: the meeting link and
// the guests with the own answer, files and attachments, and privacy and
// busy/free. Everything edits the draft but two actions that reach the
// service at once: the invitation answer and a file upload, each holding the
// editor's busy flag until it ends.
import { useState, type ChangeEvent, type ReactNode } from 'react';
import type { ServiceRequest } from '../../lib';
import type { Attachment, MeetChoice, Transparency, Visibility } from '../change';
import { Collapsible } from './Collapsible';
import { CHUNK_BYTES, MAX_ATTACHMENTS, attachmentListError, isServiceFile, readChunkAnswer } from './attachments';
import { isAppleCalendar, type EventDraft, type GuestDetail } from './draft';
import { MEETING_TEXTS as T } from './meetingTexts';
import { MeetingTimeSearch } from './MeetingTimeSearch';
import { deviceZone } from '../pickers';

export interface MeetingSectionsProps {
  draft: EventDraft;
  update: (fields: Partial<EventDraft>) => void;
  setExtrasError: (text: string) => void;
  request?: ServiceRequest;
  setBusy?: (busy: boolean) => void;
  refresh?: () => void;
  openExternal?: (url: string) => void;
  connectDrive?: () => void;
}

type Answer = 'accepted' | 'tentative' | 'declined';

/** A JSON post whose failure carries the answer's `error`, else the general sentence. */
async function postJson(request: ServiceRequest, path: string, body: unknown): Promise<Record<string, unknown>> {
  const response = await request(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  const answer: unknown = await response.json().catch(() => null);
  const record = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  if (!response.ok) throw new Error(typeof record.error === 'string' && record.error ? record.error : T.postFailed);
  return record;
}

function messageOf(failure: unknown, fallback: string): string {
  return (failure instanceof Error && failure.message) || fallback;
}

function Section(props: { id: string; title: string; open: boolean; toggle: () => void; children: ReactNode }) {
  return (
    <section className="editor-section">
      <button
        type="button"
        className="editor-section-title"
        aria-expanded={props.open}
        aria-controls={props.id}
        onClick={props.toggle}
      >
        {props.title}
      </button>
      <Collapsible id={props.id} open={props.open} label={props.title}>
        {props.children}
      </Collapsible>
    </section>
  );
}

function guestLine(guest: GuestDetail): string {
  return (
    (guest.responseStatus ?? 'needsAction') + (guest.organizer ? T.organiser : '') + (guest.optional ? T.optional : '')
  );
}

export function MeetingSections(props: MeetingSectionsProps) {
  const { draft, update, setExtrasError, request, setBusy } = props;
  const apple = isAppleCalendar(draft);
  // Only Google makes real meeting links; no other calendar gets a made-up one.
  const google = draft.source?.accountId.startsWith('google:') ?? false;
  const [open, setOpen] = useState<Record<'meeting' | 'files' | 'privacy', boolean>>({
    meeting: false,
    files: false,
    privacy: false,
  });
  const [answering, setAnswering] = useState(false);
  const [linkName, setLinkName] = useState('');
  const [linkUrl, setLinkUrl] = useState('');
  const [progress, setProgress] = useState<number | null>(null);
  const toggle = (section: keyof typeof open) => setOpen((now) => ({ ...now, [section]: !now[section] }));
  const guests = draft.guestDetails ?? [];
  const self = guests.find((guest) => guest.self && !guest.organizer);
  const attachments = draft.attachments ?? [];
  const full = attachments.length >= MAX_ATTACHMENTS;

  const answer = async (status: Answer) => {
    if (!request || !draft.source) return;
    setExtrasError('');
    setAnswering(true);
    setBusy?.(true);
    try {
      await postJson(request, '/api/google/events/change', {
        action: 'respond',
        accountId: draft.source.accountId,
        calendarId: draft.source.calendarId,
        eventId: draft.source.eventId,
        responseStatus: status,
        etag: draft.etag,
      });
      update({
        etag: undefined,
        guestDetails: guests.map((guest) => (guest === self ? { ...guest, responseStatus: status } : guest)),
      });
      props.refresh?.();
    } catch (failure) {
      setExtrasError(messageOf(failure, T.responseFailed));
    } finally {
      setAnswering(false);
      setBusy?.(false);
    }
  };

  const attachLink = () => {
    const list: Attachment[] = [...attachments, { fileUrl: linkUrl, title: linkName }];
    const error = attachmentListError(list);
    if (error !== null) {
      setExtrasError(error || T.invalidLink);
      return;
    }
    update({ attachments: list });
    setLinkName('');
    setLinkUrl('');
    setExtrasError('');
  };

  const uploadFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file || !request || !draft.source) return;
    setExtrasError('');
    setProgress(0);
    setBusy?.(true);
    try {
      const started = await postJson(request, '/api/google/attachments', {
        accountId: draft.source.accountId,
        name: file.name,
        size: file.size,
        mimeType: file.type || 'application/octet-stream',
      });
      const upload = String(started.upload ?? '');
      let offset = 0;
      while (offset < file.size) {
        const form = new FormData();
        form.append('upload', upload);
        form.append('offset', String(offset));
        form.append('chunk', file.slice(offset, offset + CHUNK_BYTES), file.name);
        const response = await request('/api/google/attachments', { method: 'POST', body: form });
        const body: unknown = await response.json().catch(() => null);
        if (!response.ok) {
          const record = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
          throw new Error(typeof record.error === 'string' && record.error ? record.error : T.uploadChunkFailed);
        }
        const step = readChunkAnswer(body, offset, file.size);
        if (step.kind === 'failed') throw new Error(step.error);
        if (step.kind === 'done') {
          update({ attachments: [...(draft.attachments ?? []), step.attachment] });
          break;
        }
        offset = step.offset;
        setProgress(Math.round((offset / file.size) * 100));
      }
    } catch (failure) {
      setExtrasError(messageOf(failure, T.uploadFailed));
    } finally {
      setProgress(null);
      setBusy?.(false);
    }
  };

  // A file this service keeps is fetched with the session and saved as a
  // local copy: the browser outside would reach it without the sign-in.
  const openAttachment = async (a: Attachment) => {
    if (!isServiceFile(a.fileUrl)) {
      props.openExternal?.(a.fileUrl);
      return;
    }
    if (!request) return;
    try {
      const response = await request(a.fileUrl, { method: 'GET' });
      if (!response.ok) throw new Error(T.openFileFailed);
      const copy = URL.createObjectURL(await response.blob());
      const link = document.createElement('a');
      link.href = copy;
      link.download = a.title;
      link.click();
      setTimeout(() => URL.revokeObjectURL(copy), 60_000);
    } catch (failure) {
      setExtrasError(messageOf(failure, T.openFileFailed));
    }
  };

  const meet: MeetChoice = draft.meet ?? 'keep';
  return (
    <>
      <Section
        id={`${draft.id}-meeting`}
        title={T.meetingAndGuests}
        open={open.meeting}
        toggle={() => toggle('meeting')}
      >
        {apple ? <p className="editor-note">{T.appleManaged}</p> : null}
        <label className="editor-row">
          <span>{T.meetLabel}</span>
          <select value={meet} onChange={(e) => update({ meet: e.target.value as MeetChoice })}>
            <option value="keep">{draft.meetingUrl ? T.meetKeep : T.meetNoChange}</option>
            <option value="create" disabled={apple || !google}>
              {T.meetCreate}
            </option>
            <option value="remove" disabled={apple}>
              {T.meetRemove}
            </option>
          </select>
        </label>
        {!apple && !google ? <p className="editor-note">{T.meetNeedsGoogle}</p> : null}
        {draft.meetingUrl ? (
          <button type="button" onClick={() => props.openExternal?.(draft.meetingUrl as string)}>
            {T.openMeet}
          </button>
        ) : null}
        {draft.conferenceStatus === 'pending' ? <p className="editor-note">{T.meetPending}</p> : null}
        {guests.length > 0 ? (
          <ul className="editor-guests" aria-label="Guest list">
            {guests.map((guest) => (
              <li key={guest.email}>
                <span>{guest.displayName || guest.email}</span>
                <small>{guestLine(guest)}</small>
              </li>
            ))}
          </ul>
        ) : null}
        {self ? (
          <label className="editor-row">
            <span>{T.yourResponse}</span>
            <select
              aria-label="Your RSVP"
              value={self.responseStatus ?? 'needsAction'}
              disabled={apple || answering}
              onChange={(e) => void answer(e.target.value as Answer)}
            >
              <option value="needsAction" disabled>
                {T.notAnswered}
              </option>
              <option value="accepted">{T.yes}</option>
              <option value="tentative">{T.maybe}</option>
              <option value="declined">{T.no}</option>
            </select>
          </label>
        ) : null}
        {(
          [
            ['guestsCanModify', T.guestsCanModify, false],
            ['guestsCanInviteOthers', T.guestsCanInviteOthers, true],
            ['guestsCanSeeOtherGuests', T.guestsCanSeeOtherGuests, true],
          ] as const
        ).map(([field, label, fallback]) => (
          <label key={field} className="editor-switch">
            <input
              type="checkbox"
              role="switch"
              disabled={apple}
              checked={(draft[field] as boolean | undefined) ?? fallback}
              onChange={(e) => update({ [field]: e.target.checked })}
            />
            <span>{label}</span>
          </label>
        ))}
        <MeetingTimeSearch
          draft={draft}
          zone={draft.timeZone || deviceZone()}
          update={update}
          setExtrasError={setExtrasError}
          {...(request ? { request } : {})}
        />
      </Section>
      {apple ? null : (
        <Section
          id={`${draft.id}-files`}
          title={attachments.length ? `${T.files} · ${attachments.length}` : T.files}
          open={open.files}
          toggle={() => toggle('files')}
        >
          {attachments.map((a) => (
            <div key={a.fileUrl} className="editor-attachment">
              <button type="button" onClick={() => void openAttachment(a)}>
                {a.title}
              </button>
              <button
                type="button"
                aria-label={`Remove attachment ${a.title}`}
                onClick={() => update({ attachments: attachments.filter((other) => other !== a) })}
              >
                ×
              </button>
            </div>
          ))}
          <label className="editor-row">
            <span>{T.fileName}</span>
            <input
              type="text"
              aria-label="Attachment name"
              maxLength={300}
              value={linkName}
              onChange={(e) => setLinkName(e.target.value)}
            />
          </label>
          <label className="editor-row">
            <span>{T.fileLink}</span>
            <input
              type="url"
              aria-label="Attachment link"
              value={linkUrl}
              onChange={(e) => setLinkUrl(e.target.value)}
            />
          </label>
          <button type="button" disabled={full} onClick={attachLink}>
            {T.attachLink}
          </button>
          <label className="editor-row">
            <span>{progress === null ? T.upload : `${T.uploading}${progress}%`}</span>
            <input
              type="file"
              aria-label="Upload attachment"
              disabled={progress !== null || full}
              onChange={(e) => void uploadFile(e)}
            />
          </label>
          <button type="button" onClick={() => props.connectDrive?.()}>
            {T.allowDrive}
          </button>
          <p className="editor-note">{T.filesNote}</p>
        </Section>
      )}
      <Section id={`${draft.id}-privacy`} title={T.privacy} open={open.privacy} toggle={() => toggle('privacy')}>
        <label className="editor-row">
          <span>{T.visibility}</span>
          <select
            aria-label="Event visibility"
            value={draft.visibility ?? 'default'}
            onChange={(e) => update({ visibility: e.target.value as Visibility })}
          >
            <option value="default">{T.visibilityDefault}</option>
            <option value="private">{T.visibilityPrivate}</option>
            <option value="public">{T.visibilityPublic}</option>
          </select>
        </label>
        <label className="editor-row">
          <span>{T.showAs}</span>
          <select
            value={draft.transparency ?? 'opaque'}
            onChange={(e) => update({ transparency: e.target.value as Transparency })}
          >
            <option value="opaque">{T.busy}</option>
            <option value="transparent">{T.free}</option>
          </select>
        </label>
      </Section>
    </>
  );
}
