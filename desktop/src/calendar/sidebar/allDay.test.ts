import { describe, expect, it } from 'vitest';
import { allDay, event, timed } from '../feed/feedFixtures';
import { allDayEntriesOn } from './allDay';

describe('allDayEntriesOn', () => {
  const offsite = allDay('2026-10-14', '2026-10-17', { title: 'Offsite' });
  const lateShow = timed('2026-10-14T22:00:00+02:00', '2026-10-15T02:00:00+02:00', { title: 'Late show' });
  const toMidnight = timed('2026-10-14T22:00:00+02:00', '2026-10-15T00:00:00+02:00', { title: 'To midnight' });
  const brokenEnd = event({ date: '2026-10-14' }, {}, { title: 'No end' });
  const list = [offsite, lateShow, toMidnight, brokenEnd];

  it.each([
    ['2026-10-13', []],
    ['2026-10-14', ['Offsite', 'Late show', 'To midnight']],
    ['2026-10-15', ['Offsite', 'Late show']],
    ['2026-10-16', ['Offsite']],
    ['2026-10-17', []],
  ])('on %s holds %j', (date, titles) => {
    expect(allDayEntriesOn(list, date, 'Europe/Berlin').map((e) => e.title)).toEqual(titles);
  });

  it('reads instants in the calendar zone', () => {
    // 22:00–02:00 in Berlin is 16:00–20:00 the same day in New York.
    expect(allDayEntriesOn([lateShow], '2026-10-15', 'America/New_York')).toEqual([]);
    expect(allDayEntriesOn([lateShow], '2026-10-14', 'America/New_York')).toEqual([lateShow]);
  });
});
