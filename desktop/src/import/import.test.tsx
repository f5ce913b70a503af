// Importing a calendar file in the signed-in workspace, against a loopback
// stand-in for the calendar service: from the account dialog's action and by
// dropping a file onto the window, what is sent, what the user reads, and
// when the calendar reloads.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeFeed } from '../testing';
import {
  SNAPSHOT_KEY,
  TOKEN,
  openAccountDialog,
  showWorkspace,
  startStandIn,
  stopIdentity,
  type ServiceStandIn,
} from '../testing';
import type { ServiceTestRequest } from '../testing';

const ICS = [
  'BEGIN:VCALENDAR',
  'VERSION:2.0',
  'PRODID:-//Example//Offsite//EN',
  'BEGIN:VEVENT',
  'UID:offsite-1@example.com',
  'DTSTART:20261020T090000Z',
  'DTEND:20261020T170000Z',
  'SUMMARY:Team offsite – day one',
  'END:VEVENT',
  'END:VCALENDAR',
  '',
].join('\r\n');

let standIn: ServiceStandIn;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(Date.parse('2026-10-14T10:00:00Z'));
  localStorage.setItem('plumdial:calendar-zone:user-1', 'UTC');
});

afterEach(async () => {
  vi.useRealTimers();
  await standIn.close();
});

afterAll(stopIdentity);

const calendarFile = (name = 'team-offsite.ics', text = ICS) => new File([text], name, { type: 'text/calendar' });

/** Opens the account dialog and chooses the file through "Import calendar file…". */
async function importFromDialog(file: File) {
  standIn = await startStandIn(makeFeed());
  // The system's chooser filters by type only as a suggestion: "All files" is one choice away.
  const user = userEvent.setup({ applyAccept: false });
  await showWorkspace(standIn);
  await waitFor(() => expect(localStorage.getItem(SNAPSHOT_KEY)).not.toBeNull());
  await openAccountDialog(user);
  const action = screen.getByRole('button', { name: 'Import calendar file…' });
  const chooser = document.querySelector<HTMLInputElement>('input[type="file"]')!;
  expect(chooser).toHaveAttribute('accept', '.ics,text/calendar');
  // The button opens the system's chooser, which the test stands in for.
  const opened = vi.fn();
  chooser.addEventListener('click', opened);
  await user.click(action);
  expect(opened).toHaveBeenCalledTimes(1);
  await user.upload(chooser, file);
  return { user, region: () => screen.getByRole('region', { name: 'Calendar import' }) };
}

function dropFiles(files: File[]) {
  fireEvent.dragEnter(window, { dataTransfer: { types: ['Files'], files } });
  fireEvent.dragOver(window, { dataTransfer: { types: ['Files'], files } });
  fireEvent.drop(window, { dataTransfer: { types: ['Files'], files } });
}

const importRequests = () =>
  standIn.server.received.filter((request) => request.url.pathname === '/api/calendars/import');

describe('importing from the account dialog', () => {
  it('sends the file’s bytes, shows the upload, then what was imported, skipped and noted', async () => {
    const { region } = await importFromDialog(calendarFile());
    const request = await standIn.next();
    expect(request).toMatchObject({
      method: 'POST',
      authorization: `Bearer ${TOKEN}`,
      contentType: 'text/calendar',
      text: ICS,
    });
    expect(request.url.pathname + request.url.search).toBe('/api/calendars/import?name=team-offsite.ics');

    // While the service works on it: the file's name, the bar with its percentage, and a way out.
    // (The test page's request object reports upload progress only once the
    // answer arrives; the steps in between are the service client's tests'.)
    const bar = within(region()).getByRole('progressbar', { name: 'Importing team-offsite.ics' });
    expect(bar).toHaveAttribute('aria-valuenow', '0');
    expect(within(region()).getByText('0%')).toBeInTheDocument();
    expect(within(region()).getByRole('button', { name: 'Cancel import' })).toBeInTheDocument();

    standIn.holdFeeds = true;
    const feedsBefore = standIn.feedRequests.length;
    request.respond(200, {
      imported: 3,
      skipped: ['“Lunch” has no start time, so it was left out.', '“Dinner” repeats in a way Plumdial can’t show yet.'],
      notes: ['Times without a zone were read as UTC.'],
    });

    await waitFor(() => expect(within(region()).queryByRole('progressbar')).toBeNull());
    const status = within(region()).getByRole('status');
    expect(status).toHaveTextContent('Imported 3 events from team-offsite.ics.');
    expect(within(status).getByText('2 items were skipped:')).toBeInTheDocument();
    expect(
      within(status)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual([
      '“Lunch” has no start time, so it was left out.',
      '“Dinner” repeats in a way Plumdial can’t show yet.',
      'Times without a zone were read as UTC.',
    ]);
    expect(within(status).getByText('Good to know:')).toBeInTheDocument();
    // New events: the calendar forgets what it had stored and asks again.
    await waitFor(() => expect(standIn.feedRequests.length).toBe(feedsBefore + 1));
    expect(standIn.feedRequests.at(-1)?.url.searchParams.get('refresh')).toBe('1');
    expect(localStorage.getItem(SNAPSHOT_KEY)).toBeNull();

    await userEvent.click(within(region()).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('region', { name: 'Calendar import' })).toBeNull();
  });

  it('a file with nothing to import says so and leaves the calendar as it is', async () => {
    const { region } = await importFromDialog(calendarFile('empty.ics'));
    const feedsBefore = standIn.feedRequests.length;
    (await standIn.next()).respond(200, {
      imported: 0,
      skipped: ['“Standup” is already in your calendar.'],
      notes: [],
    });

    await waitFor(() => expect(within(region()).queryByRole('progressbar')).toBeNull());
    const status = within(region()).getByRole('status');
    expect(status).toHaveTextContent('No events from empty.ics were imported.');
    expect(within(status).getByText('One item was skipped:')).toBeInTheDocument();
    expect(within(status).getByText('“Standup” is already in your calendar.')).toBeInTheDocument();
    expect(within(status).queryByText('Good to know:')).toBeNull();
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(standIn.feedRequests).toHaveLength(feedsBefore);
  });

  it.each([
    [
      'not a calendar file',
      (r: ServiceTestRequest) => r.respond(400, { error: 'That file isn’t a calendar file Plumdial can read.' }),
      'That file isn’t a calendar file Plumdial can read.',
    ],
    [
      'too large',
      (r: ServiceTestRequest) =>
        r.respond(413, { error: 'That file is larger than 20 MB. Split it and import the parts.' }),
      'That file is larger than 20 MB. Split it and import the parts.',
    ],
    [
      'signed out',
      (r: ServiceTestRequest) => r.respond(401, { error: 'Your session expired. Sign in again to import calendars.' }),
      'Your session expired. Sign in again to import calendars.',
    ],
    [
      'an answer without a sentence',
      (r: ServiceTestRequest) => r.respond(502, '<html>Bad gateway</html>'),
      'Plumdial couldn’t import that file. Try again.',
    ],
    [
      'the connection lost',
      (r: ServiceTestRequest) => r.drop(),
      'Plumdial couldn’t reach the calendar service, so nothing was imported. Check your connection and try again.',
    ],
  ])('shows the refusal when %s, and does not reload', async (_case, answer, shown) => {
    const { region } = await importFromDialog(calendarFile());
    const feedsBefore = standIn.feedRequests.length;
    answer(await standIn.next());

    expect(await within(region()).findByRole('alert')).toHaveTextContent(shown);
    expect(within(region()).queryByRole('progressbar')).toBeNull();
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(standIn.feedRequests).toHaveLength(feedsBefore);
    expect(localStorage.getItem(SNAPSHOT_KEY)).not.toBeNull();
  });

  it('cancelling stops the upload and says so', async () => {
    const { user, region } = await importFromDialog(calendarFile('holidays.ICS'));
    const request = await standIn.next();
    await user.click(within(region()).getByRole('button', { name: 'Cancel import' }));

    await waitFor(() =>
      expect(within(region()).getByRole('status')).toHaveTextContent('You cancelled the import of holidays.ICS.'),
    );
    await waitFor(() => expect(request.open).toBe(false));
    // A late answer changes nothing on screen.
    request.respond(200, { imported: 9, skipped: [], notes: [] });
    expect(within(region()).getByRole('status')).toHaveTextContent('You cancelled the import of holidays.ICS.');
  });

  it('refuses a chosen file that is not an .ics file without sending it', async () => {
    const { region } = await importFromDialog(new File(['%PDF-1.7'], 'invoice.pdf', { type: 'application/pdf' }));
    expect(within(region()).getByRole('alert')).toHaveTextContent(
      'invoice.pdf isn’t a calendar file. Choose a file whose name ends in .ics.',
    );
    expect(importRequests()).toEqual([]);
  });
});

describe('dropping files onto the window', () => {
  it.each([
    [
      'a picture',
      () => [new File(['x'], 'photo.png', { type: 'image/png' })],
      'photo.png isn’t a calendar file. Choose a file whose name ends in .ics.',
    ],
    ['two calendar files', () => [calendarFile('a.ics'), calendarFile('b.ics')], 'Drop one .ics file at a time.'],
  ])('refuses %s with a sentence, sending nothing', async (_case, files, shown) => {
    standIn = await startStandIn(makeFeed());
    await showWorkspace(standIn);
    act(() => dropFiles(files()));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(importRequests()).toEqual([]);
  });

  it('imports a dropped .ics file and reports over the calendar', async () => {
    standIn = await startStandIn(makeFeed());
    await showWorkspace(standIn);
    fireEvent.dragEnter(window, { dataTransfer: { types: ['Files'], files: [] } });
    expect(await screen.findByText('Drop an .ics file to import its events')).toBeInTheDocument();

    act(() => dropFiles([calendarFile('Family birthdays.ics')]));
    expect(screen.queryByText('Drop an .ics file to import its events')).toBeNull();
    const request = await standIn.next();
    expect(request.url.searchParams.get('name')).toBe('Family birthdays.ics');
    expect(request.byteLength).toBe(new TextEncoder().encode(ICS).length);
    expect(screen.getByRole('progressbar', { name: 'Importing Family birthdays.ics' })).toBeInTheDocument();
    request.respond(200, { imported: 1, skipped: [], notes: [] });

    const region = screen.getByRole('region', { name: 'Calendar import' });
    await waitFor(() =>
      expect(within(region).getByRole('status')).toHaveTextContent('Imported 1 event from Family birthdays.ics.'),
    );
    expect(within(region).queryByRole('listitem')).toBeNull();
    await waitFor(() => expect(standIn.feedRequests.at(-1)?.url.searchParams.get('refresh')).toBe('1'));
  });
});
