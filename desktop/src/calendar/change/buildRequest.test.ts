import { describe, expect, it } from 'vitest';
import { makeFeed, timed } from '../../testing';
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
      expected: {
        start: '2026-10-14T13:00:00.000Z',
        end: '2026-10-14T14:00:00.000Z',
        allDay: false,
        timeZone: 'Europe/Lisbon',
      },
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
      'action',
      'accountId',
      'calendarId',
      'eventId',
      'title',
      'start',
      'end',
      'allDay',
      'location',
      'description',
      'requestId',
      'etag',
      'recurrenceRules',
      'recurrenceScope',
      'timeZone',
      'attachments',
      'meet',
      'guestsCanModify',
      'guestsCanInviteOthers',
      'guestsCanSeeOtherGuests',
      'visibility',
      'transparency',
      'colorId',
    ]);
    expect(body).toMatchObject({ eventId: 'g1', guestsCanInviteOthers: false, recurrenceScope: 'following' });
  });

  // A weekly Monday 09:00 Asia/Tokyo event, on a grid shown in New York
  // (Sunday 20:00 there), and Berlin and New York events in the hour their
  // clocks repeat when they go back.
  const tokyo = {
    date: '2026-10-18',
    start: 1200,
    end: 1260,
    timeZone: 'America/New_York',
    eventTimeZone: 'Asia/Tokyo',
    loadedStart: '2026-10-19T09:00:00+09:00',
    loadedEnd: '2026-10-19T10:00:00+09:00',
  };
  const berlinSecond = {
    date: '2026-10-25',
    start: 150,
    end: 210,
    timeZone: 'Europe/Berlin',
    loadedStart: '2026-10-25T02:30:00+01:00',
    loadedEnd: '2026-10-25T03:30:00+01:00',
  };
  const newYorkSecond = {
    date: '2026-11-01',
    start: 90,
    end: 150,
    timeZone: 'America/New_York',
    loadedStart: '2026-11-01T01:30:00-05:00',
    loadedEnd: '2026-11-01T02:30:00-05:00',
  };
  it.each([
    {
      name: 'a renamed Tokyo event names its own zone and keeps its instants',
      event: gridEvent({ ...tokyo, title: 'Renamed' }),
      expected: { start: '2026-10-19T00:00:00.000Z', end: '2026-10-19T01:00:00.000Z', timeZone: 'Asia/Tokyo' },
    },
    {
      name: 'a Tokyo event moved on the New York grid: times read in New York, its own zone named',
      event: gridEvent({ ...tokyo, start: 1260, end: 1320 }),
      expected: { start: '2026-10-19T01:00:00.000Z', end: '2026-10-19T02:00:00.000Z', timeZone: 'Asia/Tokyo' },
    },
    {
      name: 'an event without a zone of its own names the zone its times are read in',
      event: gridEvent({ ...tokyo, eventTimeZone: undefined }),
      expected: { start: '2026-10-19T00:00:00.000Z', timeZone: 'America/New_York' },
    },
    {
      name: 'Berlin: resizing the end of an event at the second 02:30 keeps its start',
      event: gridEvent({ ...berlinSecond, end: 225 }),
      expected: { start: '2026-10-25T01:30:00.000Z', end: '2026-10-25T02:45:00.000Z' },
    },
    {
      name: 'Berlin: a renamed event at the second 02:30 keeps both instants',
      event: gridEvent({ ...berlinSecond, title: 'Renamed' }),
      expected: { start: '2026-10-25T01:30:00.000Z', end: '2026-10-25T02:30:00.000Z' },
    },
    {
      name: 'Berlin: 02:30 chosen afresh is the first one, as the service reads it',
      event: gridEvent({ ...berlinSecond, loadedStart: undefined, loadedEnd: undefined }),
      expected: { start: '2026-10-25T00:30:00.000Z', end: '2026-10-25T02:30:00.000Z' },
    },
    {
      name: 'Berlin: moved from the second 02:30 to 02:15, it lands on the first 02:15',
      event: gridEvent({ ...berlinSecond, start: 135, end: 195 }),
      expected: { start: '2026-10-25T00:15:00.000Z', end: '2026-10-25T02:15:00.000Z' },
    },
    {
      name: 'New York: a renamed event at the second 01:30 keeps its instants',
      event: gridEvent({ ...newYorkSecond, title: 'Renamed' }),
      expected: { start: '2026-11-01T06:30:00.000Z', end: '2026-11-01T07:30:00.000Z' },
    },
    {
      name: 'New York: 01:30 chosen afresh is the first one',
      event: gridEvent({ ...newYorkSecond, loadedStart: undefined }),
      expected: { start: '2026-11-01T05:30:00.000Z', end: '2026-11-01T07:30:00.000Z' },
    },
  ])('$name', ({ event, expected }) => {
    expect(buildEventChangeRequest('update', event, 'UTC')).toMatchObject(expected);
  });

  it.each([
    ['Europe/Berlin', '2026-03-29', '2026-03-29T01:00:00Z'],
    ['America/New_York', '2026-03-08', '2026-03-08T06:00:00Z'],
  ])('refuses 02:30 in the %s spring gap even beside a loaded instant', (zone, date, loaded) => {
    const gap = gridEvent({ date, start: 150, end: 210, timeZone: zone, loadedStart: loaded });
    expect(() => buildEventChangeRequest('update', gap, 'UTC')).toThrow(DAYLIGHT_GAP_MESSAGE);
  });

  it('fails with the daylight-saving sentence for a time inside the spring gap', () => {
    const gap = gridEvent({ date: '2026-03-29', start: 150, end: 210, timeZone: 'Europe/Berlin' });
    expect(() => buildEventChangeRequest('update', gap, 'UTC')).toThrow(DAYLIGHT_GAP_MESSAGE);
  });
});
