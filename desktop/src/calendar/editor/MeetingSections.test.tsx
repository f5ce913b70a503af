import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { attachmentListError, readChunkAnswer } from './attachments';
import type { EventDraft } from './draft';
import { MeetingSections } from './MeetingSections';
import { MEETING_TEXTS as T } from './meetingTexts';

const invitation: EventDraft = {
  id: 'd-1',
  title: 'Planning',
  date: '2026-10-14',
  start: 540,
  end: 600,
  allDay: false,
  color: 'blue',
  source: { accountId: 'local:bob', calendarId: 'primary', eventId: 'e-1' },
  etag: '"3"',
  guestDetails: [
    { email: 'ann@example.com', responseStatus: 'accepted', organizer: true },
    { email: 'bob@example.com', responseStatus: 'needsAction', self: true, optional: true },
  ],
};

function Host(props: {
  initial: EventDraft;
  request?: typeof fetch;
  refresh?: () => void;
  busy?: (b: boolean) => void;
}) {
  const [draft, setDraft] = useState(props.initial);
  const [error, setError] = useState('');
  return (
    <>
      <MeetingSections
        draft={draft}
        update={(fields) => setDraft((now) => ({ ...now, ...fields }))}
        setExtrasError={setError}
        {...(props.request ? { request: props.request } : {})}
        {...(props.refresh ? { refresh: props.refresh } : {})}
        {...(props.busy ? { setBusy: props.busy } : {})}
      />
      <output data-testid="draft">{JSON.stringify(draft)}</output>
      <p role="alert">{error}</p>
    </>
  );
}

const drafted = () => JSON.parse(screen.getByTestId('draft').textContent ?? '{}') as EventDraft;

describe('meeting and guests', () => {
  it('answers at once with the etag, then drops it, marks the own row and refreshes', async () => {
    const user = userEvent.setup();
    const sent: unknown[] = [];
    const request = vi.fn(async (_path: RequestInfo | URL, init?: RequestInit) => {
      sent.push(JSON.parse(String(init?.body)));
      return new Response('{"eventId":"e-1","etag":"\\"4\\""}', { status: 200 });
    });
    const refresh = vi.fn();
    const busy = vi.fn();
    render(<Host initial={invitation} request={request as unknown as typeof fetch} refresh={refresh} busy={busy} />);
    await user.click(screen.getByRole('button', { name: T.meetingAndGuests }));
    expect(screen.getByText('needsAction · optional')).toBeInTheDocument();
    expect(screen.getByText('accepted · organiser')).toBeInTheDocument();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Your RSVP' }), 'tentative');
    await waitFor(() => expect(refresh).toHaveBeenCalledTimes(1));
    expect(sent).toEqual([
      {
        action: 'respond',
        accountId: 'local:bob',
        calendarId: 'primary',
        eventId: 'e-1',
        responseStatus: 'tentative',
        etag: '"3"',
      },
    ]);
    expect(drafted().etag).toBeUndefined();
    expect(drafted().guestDetails?.[1]?.responseStatus).toBe('tentative');
    expect(busy.mock.calls).toEqual([[true], [false]]);
  });

  it('keeps the answer and shows the service’s sentence when it refuses', async () => {
    const user = userEvent.setup();
    const request = vi.fn(async () => new Response('{"error":"That event was cancelled."}', { status: 404 }));
    render(<Host initial={invitation} request={request as unknown as typeof fetch} />);
    await user.click(screen.getByRole('button', { name: T.meetingAndGuests }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Your RSVP' }), 'declined');
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('That event was cancelled.'));
    expect(drafted().guestDetails?.[1]?.responseStatus).toBe('needsAction');
    expect(drafted().etag).toBe('"3"');
  });

  it('disables the answer, the switches and Meet for an Apple calendar and leaves out files', async () => {
    const user = userEvent.setup();
    render(<Host initial={{ ...invitation, source: { accountId: 'apple:x', calendarId: 'c', eventId: 'e' } }} />);
    await user.click(screen.getByRole('button', { name: T.meetingAndGuests }));
    expect(screen.getByText(T.appleManaged)).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Your RSVP' })).toBeDisabled();
    for (const name of [T.guestsCanModify, T.guestsCanInviteOthers, T.guestsCanSeeOtherGuests]) {
      expect(screen.getByRole('switch', { name })).toBeDisabled();
    }
    expect(screen.getByRole('option', { name: T.meetCreate })).toBeDisabled();
    expect(screen.queryByRole('button', { name: T.files })).toBeNull();
  });

  it('offers a new Meet link only on a Google calendar, and says why elsewhere', async () => {
    const user = userEvent.setup();
    const { unmount } = render(<Host initial={invitation} />);
    await user.click(screen.getByRole('button', { name: T.meetingAndGuests }));
    expect(screen.getByRole('option', { name: T.meetCreate })).toBeDisabled();
    expect(screen.getByText(T.meetNeedsGoogle)).toBeInTheDocument();
    unmount();
    render(<Host initial={{ ...invitation, source: { accountId: 'google:1', calendarId: 'c', eventId: 'e' } }} />);
    await user.click(screen.getByRole('button', { name: T.meetingAndGuests }));
    expect(screen.getByRole('option', { name: T.meetCreate })).toBeEnabled();
    expect(screen.queryByText(T.meetNeedsGoogle)).toBeNull();
  });

  it('shows the permission defaults and stores a change', async () => {
    const user = userEvent.setup();
    render(<Host initial={{ ...invitation, guestDetails: [] }} />);
    await user.click(screen.getByRole('button', { name: T.meetingAndGuests }));
    expect(screen.getByRole('switch', { name: T.guestsCanModify })).not.toBeChecked();
    expect(screen.getByRole('switch', { name: T.guestsCanSeeOtherGuests })).toBeChecked();
    await user.click(screen.getByRole('switch', { name: T.guestsCanSeeOtherGuests }));
    expect(drafted().guestsCanSeeOtherGuests).toBe(false);
    expect(screen.queryByRole('combobox', { name: 'Your RSVP' })).toBeNull(); // no own entry to answer
  });

  it('sets visibility and busy/free', async () => {
    const user = userEvent.setup();
    render(<Host initial={invitation} />);
    await user.click(screen.getByRole('button', { name: T.privacy }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Event visibility' }), 'private');
    await user.selectOptions(screen.getByRole('combobox', { name: T.showAs }), 'transparent');
    expect(drafted().visibility).toBe('private');
    expect(drafted().transparency).toBe('transparent');
  });
});

describe('attachments', () => {
  const drive = 'https://drive.google.com/file/d/1/view';
  it.each([
    ['a Drive link', [{ fileUrl: drive, title: 'Agenda' }], null],
    ['a Docs link', [{ fileUrl: 'https://docs.google.com/document/d/2', title: 'Notes' }], null],
    [
      'the same link twice',
      [
        { fileUrl: drive, title: 'A' },
        { fileUrl: drive, title: 'B' },
      ],
      T.duplicate,
    ],
    ['a user name in it', [{ fileUrl: 'https://me@drive.google.com/x', title: 'A' }], T.notDrive],
    ['plain http', [{ fileUrl: 'http://drive.google.com/x', title: 'A' }], T.notDrive],
    ['another host', [{ fileUrl: 'https://drive.google.com.evil.example/x', title: 'A' }], T.notDrive],
    ['a blank title', [{ fileUrl: drive, title: '  ' }], T.invalidAttachment],
    ['no link at all', [{ fileUrl: 'not a link', title: 'A' }], T.unparsable],
    ['26 files', Array.from({ length: 26 }, (_, i) => ({ fileUrl: `${drive}${i}`, title: 'A' })), T.tooMany],
  ])('%s', (_name, list, expected) => {
    expect(attachmentListError(list)).toBe(expected);
  });

  it('reads chunk answers: advancing offsets, the finished file, and an offset that does not advance', () => {
    const size = 2621440;
    expect(readChunkAnswer({ offset: 1048576 }, 0, size)).toEqual({ kind: 'next', offset: 1048576 });
    expect(readChunkAnswer({ offset: 1048576 }, 1048576, size)).toEqual({ kind: 'failed', error: T.uploadInterrupted });
    expect(readChunkAnswer({ offset: size + 1 }, 0, size)).toEqual({ kind: 'failed', error: T.uploadInterrupted });
    const attachment = { fileUrl: drive, title: 'Slides' };
    expect(readChunkAnswer({ attachment }, 2097152, size)).toEqual({ kind: 'done', attachment });
  });

  it('attaches a valid link from the fields and refuses a second copy of it', async () => {
    const user = userEvent.setup();
    render(<Host initial={invitation} />);
    await user.click(screen.getByRole('button', { name: T.files }));
    for (let i = 0; i < 2; i++) {
      await user.type(screen.getByRole('textbox', { name: 'Attachment name' }), 'Agenda');
      await user.type(screen.getByRole('textbox', { name: 'Attachment link' }), drive);
      await user.click(screen.getByRole('button', { name: T.attachLink }));
    }
    expect(drafted().attachments).toEqual([{ fileUrl: drive, title: 'Agenda' }]);
    expect(screen.getByRole('alert')).toHaveTextContent(T.duplicate);
    expect(screen.getByRole('button', { name: `${T.files} · 1` })).toBeInTheDocument();
  });
});
