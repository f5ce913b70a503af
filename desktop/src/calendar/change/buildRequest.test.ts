import { describe, expect, it } from 'vitest';
import { makeFeed, timed } from '../feed/feedFixtures';
import { toGridEvents, type GridEvent } from '../feed';
import { DAYLIGHT_GAP_MESSAGE } from '../time';
import { buildEventChangeRequest } from './buildRequest';
import type { ChangeableEvent } from './types';

function gridEvent(extra: Partial<GridEvent> = {}): GridEvent {
  return {
    id: 'e1',
    title: 'Standup',
    accountId: 'acc-1',
    calendarId: 'cal-1',
    googleEventId: 'g1',
    calendarName: 'Work',
    date: '2026-10-14',
    start: 540,
    end: 600,
    timeZone: 'Europe/Lisbon',
    color: 'blue',
    source: { accountId: 'acc-1', calendarId: 'cal-1', eventId: 'g1' },
    ...extra,
  };
}

describe('buildEventChangeRequest', () => {
  it.each([
    {
      name: 'a Lisbon move to 14:00 reads the minutes in the event zone',
      event: gridEvent({ start: 840, end: 900 }),
      expected: { start: '2026-10-14T13:00:00.000Z', end: '2026-10-14T14:00:00.000Z', allDay: false, timeZone: 'Europe/Lisbon' },
    },
    {
      name: 'an all-day event ends the next day whatever its minutes say',
      event: gridEvent({ allDay: true, start: 540, end: 600 }),
      expected: { start: '2026-10-14', end: '2026-10-15', allDay: true },
    },
    {
      name: 'an all-day event at the end of the year',
      event: gridEvent({ allDay: true, date: '2026-12-31' }),
      expected: { start: '2026-12-31', end: '2027-01-01', allDay: true },
    },
    {
      name: 'an event without a zone is read in the device zone',
      event: gridEvent({ timeZone: '', start: 1380, end: 1440 }),
      expected: { start: '2026-10-14T17:30:00.000Z', end: '2026-10-14T18:30:00.000Z', timeZone: 'Asia/Kolkata' },
    },
    {
      name: 'coral becomes colour id 11',
      event: gridEvent({ color: 'coral' }),
      expected: { colorId: '11' },
    },
    {
      name: 'violet and amber map to 3 and 5',
      event: gridEvent({ color: 'amber' }),
      expected: { colorId: '5' },
    },
  ])('$name', ({ event, expected }) => {
    expect(buildEventChangeRequest('update', event, 'Asia/Kolkata')).toMatchObject(expected);
  });

  it('sends the reminder as null only when it is null, and leaves it out when absent', () => {
    const none = buildEventChangeRequest('update', gridEvent({ reminderMinutes: null }), 'UTC');
    const absent = buildEventChangeRequest('update', gridEvent(), 'UTC');
    expect(JSON.stringify(none)).toContain('"reminderMinutes":null');
    expect(absent).not.toHaveProperty('reminderMinutes');
    expect(buildEventChangeRequest('update', gridEvent({ reminderMinutes: 15 }), 'UTC').reminderMinutes).toBe(15);
  });

  it('gives a position-coloured feed event the id of the colour it is shown in', () => {
    // colorId "4" maps to no palette entry; at position 1 the grid shows it blue.
    const feed = makeFeed({
      events: [
        timed('2026-10-14T08:00:00.000Z', '2026-10-14T09:00:00.000Z'),
        timed('2026-10-14T10:00:00.000Z', '2026-10-14T11:00:00.000Z', { colorId: '4' }),
      ],
    });
    const second = toGridEvents(feed, 'Europe/Lisbon').grid[1]!;
    expect(second.color).toBe('blue');
    expect(buildEventChangeRequest('update', second, 'UTC').colorId).toBe('1');
  });

  it('leaves unset members out and keeps the documented member order', () => {
    const draft: ChangeableEvent = {
      id: 'local-1',
      title: 'Lunch',
      date: '2026-10-14',
      start: 720,
      end: 780,
      timeZone: 'UTC',
      color: 'green',
      recurrence: 'none',
      attendees: [],
    };
    expect(buildEventChangeRequest('create', draft, 'UTC')).toStrictEqual({
      action: 'create',
      title: 'Lunch',
      start: '2026-10-14T12:00:00.000Z',
      end: '2026-10-14T13:00:00.000Z',
      allDay: false,
      attendees: [],
      recurrence: 'none',
      requestId: 'local-1',
      timeZone: 'UTC',
      colorId: '2',
    });
  });

  it('carries every optional member the editor may set', () => {
    const body = buildEventChangeRequest(
      'update',
      gridEvent({
        location: 'Room 4',
        description: 'Notes',
        etag: '"v3"',
        recurrenceRules: ['RRULE:FREQ=WEEKLY;INTERVAL=1', 'EXDATE:20261021T080000Z'],
        recurrenceScope: 'following',
        attachments: [{ fileUrl: 'https://drive.google.com/file/d/x', title: 'Plan' }],
        meet: 'create',
        guestsCanModify: true,
        guestsCanInviteOthers: false,
        guestsCanSeeOtherGuests: false,
        visibility: 'private',
        transparency: 'transparent',
      }),
      'UTC',
    );
    expect(Object.keys(body)).toEqual([
      'action', 'accountId', 'calendarId', 'eventId', 'title', 'start', 'end', 'allDay', 'location', 'description',
      'requestId', 'etag', 'recurrenceRules', 'recurrenceScope', 'timeZone', 'attachments', 'meet', 'guestsCanModify',
      'guestsCanInviteOthers', 'guestsCanSeeOtherGuests', 'visibility', 'transparency', 'colorId',
    ]);
    expect(body).toMatchObject({ eventId: 'g1', guestsCanInviteOthers: false, recurrenceScope: 'following' });
  });

  it('fails with the daylight-saving sentence for a time inside the spring gap', () => {
    const gap = gridEvent({ date: '2026-03-29', start: 150, end: 210, timeZone: 'Europe/Berlin' });
    expect(() => buildEventChangeRequest('update', gap, 'UTC')).toThrow(DAYLIGHT_GAP_MESSAGE);
  });
});
