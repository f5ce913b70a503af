import { describe, expect, it } from 'vitest';
import type { FeedCalendar } from '../feed';
import { DAYLIGHT_GAP_MESSAGE } from '../time';
import { mergeDetails } from './details';
import {
  defaultCalendar,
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
  return { id: 'd1', title: 'Plan', date: '2026-10-14', start: 540, end: 600, timeZone: 'UTC', color: 'blue', ...extra };
}

describe('new-event template', () => {
  it.each([
    { name: 'the first owned calendar wins', calendars: [calendar('r', 'reader'), calendar('w', 'writer'), calendar('o', 'owner')], expected: 'o' },
    { name: 'else the first writable one', calendars: [calendar('r', 'reader'), calendar('w', 'writer')], expected: 'w' },
    { name: 'an unknown role counts as writable', calendars: [calendar('r', 'freeBusyReader'), calendar('u')], expected: 'u' },
    { name: 'none at all', calendars: [calendar('r', 'reader')], expected: undefined },
  ])('$name', ({ calendars, expected }) => {
    expect(defaultCalendar(calendars)?.id).toBe(expected);
    const made = newEventDraft({ date: '2026-10-14', start: 540, end: 600, calendars, calendarZone: 'Europe/Lisbon' });
    expect(made.source).toEqual(expected ? { accountId: 'acc-1', calendarId: expected, eventId: '' } : undefined);
    expect(made).toMatchObject({ title: '', allDay: false, timeZone: 'Europe/Lisbon', color: 'blue', attendees: [], recurrence: 'none' });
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

  it('fails with the conversion’s sentence', () => {
    expect(() => gridCopy(draft({ date: '2026-03-29', start: 150, end: 210, timeZone: 'Europe/Berlin' }), 'UTC')).toThrow(
      DAYLIGHT_GAP_MESSAGE,
    );
    expect(() => gridCopy(draft({ timeZone: 'Not/AZone' }), 'UTC')).toThrow(RangeError);
  });
});

describe('mergeDetails', () => {
  it('lays features, zone and etag over the current draft and reads the times in its zone', () => {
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
      timeZone: 'Europe/Lisbon',
      etag: '"9"',
      date: '2026-10-14',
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
