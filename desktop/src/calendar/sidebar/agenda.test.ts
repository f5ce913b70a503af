import { describe, expect, it } from 'vitest';
import { bucketByDay, type FeedEvent } from '../feed';
import { allDay, event, timed } from '../../testing';
import { agendaEmptyText, agendaGroups, agendaStatus, agendaTimeLine, type AgendaStatus } from './agenda';

const NOW = Date.parse('2026-10-14T12:00:00.000Z');
const TODAY = '2026-10-14';
const minutesFromNow = (m: number) => new Date(NOW + m * 60_000).toISOString();

describe('agendaStatus', () => {
  const cases: [string, FeedEvent, AgendaStatus][] = [
    ['all-day event of today', allDay('2026-10-14', '2026-10-15'), 'current'],
    ['all-day event that ended yesterday', allDay('2026-10-13', '2026-10-14'), 'past'],
    ['all-day event of tomorrow', allDay('2026-10-15', '2026-10-16'), 'upcoming'],
    ['multi-day all-day event under way', allDay('2026-10-12', '2026-10-17'), 'current'],
    ['all-day event ending before it starts', allDay('2026-10-10', '2026-10-09'), 'upcoming'],
    ['all-day event with an unreadable date', allDay('2026-10-1x', '2026-10-15'), 'upcoming'],
    ['event that ended a minute ago', timed(minutesFromNow(-61), minutesFromNow(-1)), 'past'],
    ['event ending right now', timed(minutesFromNow(-60), minutesFromNow(0)), 'past'],
    ['event starting right now', timed(minutesFromNow(0), minutesFromNow(30)), 'current'],
    ['event in an hour', timed(minutesFromNow(60), minutesFromNow(90)), 'upcoming'],
    ['zero-length event in the past', timed(minutesFromNow(-60), minutesFromNow(-60)), 'upcoming'],
    ['event with an unreadable instant', timed('soon', minutesFromNow(30)), 'upcoming'],
    // A lone date is read as the device's midnight, which lies at or before noon UTC in every zone.
    ['date start with an instant end', event({ date: TODAY }, { dateTime: minutesFromNow(60) }), 'current'],
  ];
  it.each(cases)('%s is %s', (_, feedEvent, status) => {
    expect(agendaStatus(feedEvent, NOW, TODAY)).toBe(status);
  });
});

describe('agendaTimeLine', () => {
  it.each([
    [
      'a morning event in Lisbon',
      timed('2026-10-14T08:00:00Z', '2026-10-14T09:30:00Z'),
      'Europe/Lisbon',
      '9:00 AM – 10:30 AM',
    ],
    [
      'the same event in New York',
      timed('2026-10-14T08:00:00Z', '2026-10-14T09:30:00Z'),
      'America/New_York',
      '4:00 AM – 5:30 AM',
    ],
    ['an event across midnight', timed('2026-10-14T23:05:00Z', '2026-10-15T00:45:00Z'), 'UTC', '11:05 PM – 12:45 AM'],
    [
      'an event without an end instant',
      event({ dateTime: '2026-10-14T12:15:00Z' }, { date: '2026-10-15' }),
      'UTC',
      '12:15 PM – 12:15 PM',
    ],
    ['an all-day event', allDay('2026-10-14', '2026-10-15'), 'UTC', 'All day'],
  ])('shows %s', (_, feedEvent, zone, text) => {
    expect(agendaTimeLine(feedEvent, zone)).toBe(text);
  });
});

describe('agendaGroups', () => {
  it('groups the eight days from the selected date that hold events, with their headings', () => {
    const events = [
      timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', { title: 'Standup' }),
      allDay('2026-10-15', '2026-10-16', { title: 'Offsite' }),
      timed('2026-10-17T09:00:00Z', '2026-10-17T10:00:00Z', { title: 'Brunch' }),
      timed('2026-10-21T09:00:00Z', '2026-10-21T10:00:00Z', { title: 'Last day' }),
      timed('2026-10-22T09:00:00Z', '2026-10-22T10:00:00Z', { title: 'Too late' }),
    ];
    const buckets = bucketByDay(events, '2026-09-28', '2026-11-09', 'UTC');
    const groups = agendaGroups(buckets, '2026-10-14', TODAY);
    expect(groups.map((g) => [g.heading, g.shortDate, g.events.map((e) => e.title)])).toEqual([
      ['Today', 'Oct 14', ['Standup']],
      ['Tomorrow', 'Oct 15', ['Offsite']],
      ['Saturday', 'Oct 17', ['Brunch']],
      ['Wednesday', 'Oct 21', ['Last day']],
    ]);
  });

  it('names days by weekday when the selected date is not today', () => {
    const buckets = bucketByDay([allDay('2026-10-20', '2026-10-21')], '2026-09-28', '2026-11-09', 'UTC');
    expect(agendaGroups(buckets, '2026-10-20', TODAY).map((g) => g.heading)).toEqual(['Tuesday']);
  });
});

describe('agendaEmptyText', () => {
  it.each([
    ['Loading calendars…', 'Loading events…'],
    ['Connect Google or Apple Calendar to bring in your calendars.', 'No events in the next week.'],
    ['', 'No events in the next week.'],
    ['Could not load your calendars.', "Events aren't available yet."],
    ['Saved events are shown. Could not load your calendars.', "Events aren't available yet."],
  ])('with the status line %j says %j', (status, text) => {
    expect(agendaEmptyText(status)).toBe(text);
  });
});
