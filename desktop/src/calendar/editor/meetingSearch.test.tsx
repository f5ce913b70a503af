import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { EventDraft } from './draft';
import { availabilityQuery, dayStartInstant, pickedTimes, slotLabel } from './meetingSearch';
import { SEARCH_TEXTS as T } from './meetingTexts';
import { MeetingTimeSearch } from './MeetingTimeSearch';

const settings = { duration: 30, lastDay: '2026-10-21', firstHour: 9, lastHour: 18, weekends: false };

describe('the availability query', () => {
  it('runs from the event day’s midnight to the midnight after the last day, in the zone', () => {
    // Two hours ahead of UTC in October.
    expect(availabilityQuery('local:a', '2026-10-14', 'Africa/Johannesburg', [], settings)).toEqual({
      accountId: 'local:a',
      from: '2026-10-13T22:00:00.000Z',
      to: '2026-10-21T22:00:00.000Z',
      duration: 30,
      timeZone: 'Africa/Johannesburg',
      guests: [],
      includeWeekends: false,
      dayStart: 9,
      dayEnd: 18,
    });
  });

  it('starts a day whose midnight the clocks skip at its first instant', () => {
    // Havana moves its clocks from midnight to 01:00 on 8 March 2026.
    expect(dayStartInstant('2026-03-08', 'America/Havana')).toBe('2026-03-08T05:00:00.000Z');
    expect(dayStartInstant('2026-03-07', 'America/Havana')).toBe('2026-03-07T05:00:00.000Z');
  });
});

describe('a picked slot', () => {
  it('ends at minute 1440 when it ends at midnight', () => {
    expect(
      pickedTimes({ start: '2026-10-14T21:00:00.000Z', end: '2026-10-14T22:00:00.000Z' }, 'Europe/Berlin'),
    ).toEqual({
      date: '2026-10-14',
      start: 1380,
      end: 1440,
      allDay: false,
      loadedStart: '2026-10-14T21:00:00.000Z',
      loadedEnd: '2026-10-14T22:00:00.000Z',
    });
  });

  it('keeps the instant of a time in the repeated hour', () => {
    // 02:30 CET, the second 02:30 of 25 October 2026 in Berlin.
    const picked = pickedTimes({ start: '2026-10-25T01:30:00.000Z', end: '2026-10-25T02:00:00.000Z' }, 'Europe/Berlin');
    expect(picked.start).toBe(150);
    expect(picked.loadedStart).toBe('2026-10-25T01:30:00.000Z');
  });

  it('is labelled in the zone as weekday, month, day and time', () => {
    expect(slotLabel('2026-10-14T07:00:00.000Z', 'Europe/Berlin')).toBe('Wed, Oct 14, 9:00 AM');
  });
});

const draft: EventDraft = {
  id: 'd-2',
  title: 'Review',
  date: '2026-10-14',
  start: 540,
  end: 570,
  allDay: false,
  color: 'blue',
  timeZone: 'Europe/Berlin',
  attendees: ['bob@example.com', 'zoe@elsewhere.example'],
  source: { accountId: 'local:ann', calendarId: 'primary', eventId: '' },
};

function Host({ request }: { request: typeof fetch }) {
  const [value, setValue] = useState(draft);
  const [error, setError] = useState('');
  return (
    <>
      <MeetingTimeSearch
        draft={value}
        zone="Europe/Berlin"
        update={(fields) => setValue((now) => ({ ...now, ...fields }))}
        setExtrasError={setError}
        request={request}
      />
      <output data-testid="times">{`${value.date} ${value.start}-${value.end}`}</output>
      <p role="alert">{error}</p>
    </>
  );
}

describe('the search in the editor', () => {
  it('names the guests it could not see, offers the slots and moves the draft to a picked one', async () => {
    const user = userEvent.setup();
    const bodies: unknown[] = [];
    const request = vi.fn(async (_path: RequestInfo | URL, init?: RequestInit) => {
      bodies.push(JSON.parse(String(init?.body)));
      return Response.json({
        complete: false,
        unavailable: ['zoe@elsewhere.example'],
        slots: [{ start: '2026-10-15T08:30:00.000Z', end: '2026-10-15T09:30:00.000Z' }],
      });
    });
    render(<Host request={request as unknown as typeof fetch} />);
    await user.selectOptions(screen.getByRole('combobox', { name: 'Meeting duration' }), '60');
    await user.click(screen.getByRole('button', { name: T.find }));
    await screen.findByText(`${T.partialStart}zoe@elsewhere.example${T.partialEnd}`);
    expect(bodies[0]).toMatchObject({ duration: 60, guests: draft.attendees, to: '2026-10-21T22:00:00.000Z' });
    await user.click(screen.getByRole('button', { name: 'Thu, Oct 15, 10:30 AM' }));
    expect(screen.getByTestId('times')).toHaveTextContent('2026-10-15 630-690');
  });

  it('says when nothing fits and shows a failure’s own sentence', async () => {
    const user = userEvent.setup();
    let fail = false;
    const request = vi.fn(async () =>
      fail
        ? Response.json({ error: 'Choose a valid time zone.' }, { status: 400 })
        : Response.json({ complete: true, unavailable: [], slots: [] }),
    );
    render(<Host request={request as unknown as typeof fetch} />);
    await user.click(screen.getByRole('button', { name: T.find }));
    await screen.findByText(T.none);
    expect(screen.getByText(T.complete)).toBeInTheDocument();
    fail = true;
    await user.click(screen.getByRole('button', { name: T.find }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('Choose a valid time zone.'));
    expect(screen.queryByText(T.none)).toBeNull(); // the last answer is gone after a failed search
  });
});
