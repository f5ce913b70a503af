import { describe, expect, it } from 'vitest';
import type { FeedCalendar, GridEvent } from '../feed';
import { DAYLIGHT_GAP_MESSAGE } from '../time';
import { mergeDetails } from './details';
import {
  defaultCalendar,
  draftFromGridEvent,
  durationText,
  gridCopy,
  newEventDraft,
  parseGuests,
  reminderOptions,
  timesAreValid,
  type EventDraft,
} from './draft';

const calendar = (id: string, accessRole?: string): FeedCalendar => ({
  id,
  name: id,
  accountId: 'acc-1',
  ...(accessRole !== undefined ? { accessRole } : {}),
});

function draft(extra: Partial<EventDraft> = {}): EventDraft {
  return {
    id: 'd1',
    title: 'Plan',
    date: '2026-10-14',
    start: 540,
    end: 600,
    timeZone: 'UTC',
    color: 'blue',
    ...extra,
  };
}

describe('new-event template', () => {
  it.each([
    {
      name: 'the first owned calendar wins',
      calendars: [calendar('r', 'reader'), calendar('w', 'writer'), calendar('o', 'owner')],
      expected: 'o',
    },
    {
      name: 'else the first writable one',
      calendars: [calendar('r', 'reader'), calendar('w', 'writer')],
      expected: 'w',
    },
    {
      name: 'an unknown role counts as writable',
      calendars: [calendar('r', 'freeBusyReader'), calendar('u')],
      expected: 'u',
    },
    { name: 'none at all', calendars: [calendar('r', 'reader')], expected: undefined },
  ])('$name', ({ calendars, expected }) => {
    expect(defaultCalendar(calendars)?.id).toBe(expected);
    const made = newEventDraft({ date: '2026-10-14', start: 540, end: 600, calendars, calendarZone: 'Europe/Lisbon' });
    expect(made.source).toEqual(expected ? { accountId: 'acc-1', calendarId: expected, eventId: '' } : undefined);
    expect(made).toMatchObject({
      title: '',
      allDay: false,
      timeZone: 'Europe/Lisbon',
      color: 'blue',
      attendees: [],
      recurrence: 'none',
    });
  });

  it('gives every new event its own id', () => {
    const input = { date: '2026-10-14', start: 540, end: 600, calendars: [], calendarZone: 'UTC' };
    expect(newEventDraft(input).id).not.toBe(newEventDraft(input).id);
  });
});

describe('durationText', () => {
  it.each([
    [540, 585, '45 min'],
    [540, 600, '1 hour'],
    [540, 630, '1 hour 30 min'],
    [540, 660, '2 hours'],
    [540, 665, '2 hours 5 min'],
    [540, 540, 'Check the times'],
    [600, 540, 'Check the times'],
  ])('%i to %i reads %s', (start, end, text) => {
    expect(durationText({ start, end })).toBe(text);
    expect(timesAreValid(draft({ start, end }))).toBe(end > start);
  });

  it('reads All day for an all-day event whatever its minutes', () => {
    expect(durationText({ allDay: true, start: 600, end: 540 })).toBe('All day');
  });
});

describe('guests and reminders', () => {
  it('splits at commas, trims and drops empty pieces', () => {
    expect(parseGuests('ada@example.com, ,grace@example.com ,')).toEqual(['ada@example.com', 'grace@example.com']);
  });

  it('keeps an unlisted reminder as one more entry', () => {
    expect(reminderOptions(15).at(-1)).toEqual({ label: '15 minutes before', value: 15 });
    expect(reminderOptions(30)).toHaveLength(8);
    expect(reminderOptions(null)).toHaveLength(8);
  });
});

describe('gridCopy', () => {
  it.each([
    {
      name: 'same zone: the draft itself',
      input: draft({ timeZone: 'Europe/Lisbon' }),
      expected: { date: '2026-10-14', start: 540, end: 600, timeZone: 'Europe/Lisbon' },
    },
    {
      name: 'New York 9–10 AM lands at 14–15 in Lisbon',
      input: draft({ timeZone: 'America/New_York' }),
      expected: { date: '2026-10-14', start: 840, end: 900, timeZone: 'Europe/Lisbon', allDay: false },
    },
    {
      name: 'crossing midnight in the calendar zone becomes all-day on the grid',
      input: draft({ timeZone: 'America/New_York', start: 1140, end: 1260 }),
      expected: { date: '2026-10-15', start: 0, end: 120, allDay: false },
    },
    {
      name: 'a Tokyo evening crossing Lisbon midnight',
      input: draft({ timeZone: 'Asia/Tokyo', start: 420, end: 600 }),
      expected: { date: '2026-10-13', start: 1380, end: 120, allDay: true },
    },
  ])('$name', ({ input, expected }) => {
    expect(gridCopy(input, 'Europe/Lisbon')).toMatchObject(expected);
  });

  it('names the zone and instants the request sent, keeping the second 02:30', () => {
    // Berlin's clocks show 02:30 twice on 2026-10-25; this event holds the second.
    const second = draft({
      date: '2026-10-25',
      start: 150,
      end: 240,
      timeZone: 'Europe/Berlin',
      loadedStart: '2026-10-25T01:30:00Z',
      loadedEnd: '2026-10-25T03:00:00Z',
    });
    expect(gridCopy(second, 'Europe/Berlin')).toMatchObject({
      eventTimeZone: 'Europe/Berlin',
      loadedStart: '2026-10-25T01:30:00.000Z',
      loadedEnd: '2026-10-25T03:00:00.000Z',
    });
    expect(gridCopy(second, 'UTC')).toMatchObject({
      date: '2026-10-25',
      start: 90,
      end: 180,
      timeZone: 'UTC',
      eventTimeZone: 'Europe/Berlin',
    });
    // A draft that still carries its own zone beside the times' zone keeps naming it.
    expect(gridCopy(draft({ timeZone: 'UTC', eventTimeZone: 'Asia/Tokyo' }), 'UTC').eventTimeZone).toBe('Asia/Tokyo');
  });

  it('fails with the conversion’s sentence', () => {
    expect(() =>
      gridCopy(draft({ date: '2026-03-29', start: 150, end: 210, timeZone: 'Europe/Berlin' }), 'UTC'),
    ).toThrow(DAYLIGHT_GAP_MESSAGE);
    expect(() => gridCopy(draft({ timeZone: 'Not/AZone' }), 'UTC')).toThrow(RangeError);
  });
});

describe('draftFromGridEvent', () => {
  // A weekly Monday 09:00–10:00 Asia/Tokyo event on a grid shown in New York.
  const tokyo: GridEvent = {
    id: 'feed-1',
    title: 'Sync',
    accountId: 'acc-1',
    calendarId: 'cal-1',
    googleEventId: 'g1',
    calendarName: 'Work',
    date: '2026-10-18',
    start: 1200,
    end: 1260,
    timeZone: 'America/New_York',
    eventTimeZone: 'Asia/Tokyo',
    loadedStart: '2026-10-19T09:00:00+09:00',
    loadedEnd: '2026-10-19T10:00:00+09:00',
    color: 'blue',
    source: { accountId: 'acc-1', calendarId: 'cal-1', eventId: 'g1' },
  };
  it.each([
    {
      name: 'shows the event in its own zone',
      event: tokyo,
      expected: { date: '2026-10-19', start: 540, end: 600, timeZone: 'Asia/Tokyo' },
      ownZoneKept: false,
    },
    {
      name: 'a copy moved on the grid shows where it was moved to',
      event: { ...tokyo, start: 1260, end: 1320 },
      expected: { date: '2026-10-19', start: 600, end: 660, timeZone: 'Asia/Tokyo' },
      ownZoneKept: false,
    },
    {
      name: 'an event crossing midnight in its own zone keeps the grid’s times and names its zone apart',
      event: {
        ...tokyo,
        start: 600,
        end: 720,
        loadedStart: '2026-10-18T23:00:00+09:00',
        loadedEnd: '2026-10-19T01:00:00+09:00',
      },
      expected: { date: '2026-10-18', start: 600, end: 720, timeZone: 'America/New_York', eventTimeZone: 'Asia/Tokyo' },
      ownZoneKept: true,
    },
    {
      name: 'an own zone the platform does not know changes nothing',
      event: { ...tokyo, eventTimeZone: 'Mars/Olympus_Mons' },
      expected: { date: '2026-10-18', start: 1200, timeZone: 'America/New_York', eventTimeZone: 'Mars/Olympus_Mons' },
      ownZoneKept: true,
    },
    {
      name: 'an event without an own zone stays as the grid reads it',
      event: { ...tokyo, eventTimeZone: undefined },
      expected: { date: '2026-10-18', start: 1200, end: 1260, timeZone: 'America/New_York' },
      ownZoneKept: false,
    },
  ])('$name', ({ event, expected, ownZoneKept }) => {
    const result = draftFromGridEvent(event);
    expect(result).toMatchObject({ ...expected, id: 'feed-1', title: 'Sync' });
    expect(result.eventTimeZone !== undefined).toBe(ownZoneKept);
  });
});

describe('mergeDetails', () => {
  it('shows the event in its own zone from the answer, and keeps the loaded instants', () => {
    const merged = mergeDetails(
      draft({ title: 'Typed meanwhile', timeZone: 'Europe/Lisbon' }),
      {
        event: { start: { dateTime: '2026-10-14T13:00:00Z' }, end: { dateTime: '2026-10-14T14:30:00Z' } },
        features: { id: 'other', location: 'Room 4', guestsCanModify: true, timeZone: 'America/New_York' },
        etag: '"9"',
      },
      'UTC',
    );
    expect(merged).toMatchObject({
      id: 'd1',
      title: 'Typed meanwhile',
      location: 'Room 4',
      guestsCanModify: true,
      timeZone: 'America/New_York',
      etag: '"9"',
      date: '2026-10-14',
      start: 540,
      end: 630,
      loadedStart: '2026-10-14T13:00:00Z',
      loadedEnd: '2026-10-14T14:30:00Z',
    });
    expect(merged).not.toHaveProperty('eventTimeZone');
  });

  it('reads times that cross midnight in the own zone in the draft’s zone, naming the own zone apart', () => {
    const merged = mergeDetails(
      draft({ timeZone: 'Europe/Lisbon' }),
      {
        event: { start: { dateTime: '2026-10-14T14:00:00Z' }, end: { dateTime: '2026-10-14T16:00:00Z' } },
        features: { timeZone: 'Asia/Tokyo' },
      },
      'UTC',
    );
    expect(merged).toMatchObject({ timeZone: 'Europe/Lisbon', eventTimeZone: 'Asia/Tokyo', start: 900, end: 1020 });
  });

  it.each([
    { name: 'naming none', features: { location: 'Room 4' } },
    { name: 'naming one the platform does not know', features: { location: 'Room 4', timeZone: 'Mars/Olympus_Mons' } },
  ])('keeps the draft’s zone for an answer $name', ({ features }) => {
    const merged = mergeDetails(
      draft({ title: 'Typed meanwhile', timeZone: 'Europe/Lisbon' }),
      {
        event: { start: { dateTime: '2026-10-14T13:00:00Z' }, end: { dateTime: '2026-10-14T14:30:00Z' } },
        features,
        etag: '"9"',
      },
      'UTC',
    );
    expect(merged).toMatchObject({
      title: 'Typed meanwhile',
      location: 'Room 4',
      timeZone: 'Europe/Lisbon',
      start: 840,
      end: 930,
    });
  });

  it('takes the calendar zone for a draft without one and keeps times without instants', () => {
    const merged = mergeDetails(draft({ timeZone: undefined }), { event: { start: {} }, features: {} }, 'Asia/Kolkata');
    expect(merged).toMatchObject({ timeZone: 'Asia/Kolkata', start: 540, end: 600 });
    expect(merged).not.toHaveProperty('etag');
  });
});
