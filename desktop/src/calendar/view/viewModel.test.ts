import { describe, expect, it } from 'vitest';
import { allDay, event, timed } from '../../testing';
import type { GridEvent } from '../feed';
import {
  allDayEntriesFor,
  chooseZone,
  daySet,
  eventBox,
  modeForKey,
  rollOver,
  scrollTargetMinute,
  zoneKey,
  type ModeKeyPress,
  type ViewMode,
} from './viewModel';

describe('daySet', () => {
  it.each<[ViewMode, string, string[]]>([
    ['Week', '2026-10-18', ['2026-10-12', '2026-10-13', '2026-10-14', '2026-10-15', '2026-10-16']],
    [
      '7 days',
      '2026-10-18',
      ['2026-10-12', '2026-10-13', '2026-10-14', '2026-10-15', '2026-10-16', '2026-10-17', '2026-10-18'],
    ],
    ['3 days', '2026-10-18', ['2026-10-18', '2026-10-19', '2026-10-20']],
    ['Day', '2026-10-18', ['2026-10-18']],
    ['Week', '2026-10-12', ['2026-10-12', '2026-10-13', '2026-10-14', '2026-10-15', '2026-10-16']],
    ['3 days', '2026-12-31', ['2026-12-31', '2027-01-01', '2027-01-02']],
  ])('%s of %s', (mode, selected, expected) => {
    expect(daySet(selected, mode)).toEqual(expected);
  });
});

describe('modeForKey', () => {
  const press = (key: string, extra: Partial<ModeKeyPress> = {}): ModeKeyPress => ({
    key,
    repeat: false,
    isComposing: false,
    defaultPrevented: false,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    ...extra,
  });

  it.each([
    ['1', 'Day'],
    ['3', '3 days'],
    ['5', 'Week'],
    ['7', '7 days'],
  ])('%s selects %s', (key, mode) => {
    expect(modeForKey(press(key), false, document.body)).toBe(mode);
  });

  it.each<[string, Partial<ModeKeyPress>]>([
    ['a repeated key', { repeat: true }],
    ['a composition', { isComposing: true }],
    ['an already handled key', { defaultPrevented: true }],
    ['Cmd', { metaKey: true }],
    ['Ctrl', { ctrlKey: true }],
    ['Option', { altKey: true }],
    ['Shift', { shiftKey: true }],
  ])('ignores %s', (_, extra) => {
    expect(modeForKey(press('1', extra), false, document.body)).toBeNull();
  });

  it('ignores other keys, an open dialog and focus in any text entry', () => {
    expect(modeForKey(press('2'), false, document.body)).toBeNull();
    expect(modeForKey(press('5'), true, document.body)).toBeNull();
    document.body.innerHTML = `
      <input id="i"><textarea id="t"></textarea><select id="s"></select>
      <div contenteditable="true"><b id="c">x</b></div><div role="textbox" id="r"></div><button id="b"></button>`;
    for (const id of ['i', 't', 's', 'c', 'r']) {
      expect(modeForKey(press('5'), false, document.getElementById(id)), id).toBeNull();
    }
    expect(modeForKey(press('5'), false, document.getElementById('b'))).toBe('Week');
    document.body.innerHTML = '';
  });
});

describe('allDayEntriesFor', () => {
  const days = ['2026-10-13', '2026-10-14', '2026-10-15', '2026-10-16', '2026-10-17'];
  const shownOn = (entry: ReturnType<typeof event>, zone = 'UTC') =>
    days.filter((day) => allDayEntriesFor(day, [entry], zone).length === 1);

  it('shows a date-range event on its days up to the exclusive end', () => {
    expect(shownOn(allDay('2026-10-14', '2026-10-17'))).toEqual(['2026-10-14', '2026-10-15', '2026-10-16']);
  });

  it('keeps a timed event ending at midnight off the next day, and one ending later on it', () => {
    expect(shownOn(timed('2026-10-14T22:00:00Z', '2026-10-16T00:00:00Z'))).toEqual(['2026-10-14', '2026-10-15']);
    expect(shownOn(timed('2026-10-14T22:00:00Z', '2026-10-16T00:30:00Z'))).toEqual([
      '2026-10-14',
      '2026-10-15',
      '2026-10-16',
    ]);
  });

  it('reads instants in the calendar zone', () => {
    // 23:00 UTC on the 13th is already the 14th in Berlin.
    const entry = timed('2026-10-13T23:00:00Z', '2026-10-15T10:00:00Z');
    expect(shownOn(entry, 'UTC')).toEqual(['2026-10-13', '2026-10-14', '2026-10-15']);
    expect(shownOn(entry, 'Europe/Berlin')).toEqual(['2026-10-14', '2026-10-15']);
  });

  it('leaves out entries without a readable end', () => {
    expect(shownOn(event({ date: '2026-10-14' }, {}))).toEqual([]);
    expect(shownOn(event({ date: '2026-10-14' }, { dateTime: 'not a time' }))).toEqual([]);
    expect(shownOn(event({ dateTime: 'not a time' }, { date: '2026-10-16' }))).toEqual([]);
  });

  it('keeps list order', () => {
    const list = [
      allDay('2026-10-14', '2026-10-15', { title: 'B' }),
      allDay('2026-10-10', '2026-10-20', { title: 'A' }),
    ];
    expect(allDayEntriesFor('2026-10-14', list, 'UTC').map((e) => e.title)).toEqual(['B', 'A']);
  });
});

describe('grid geometry and scroll target', () => {
  it('places a box by minutes at 69 px per hour, with its lane share of the day column', () => {
    const box = eventBox({ event: { start: 540, end: 600 }, lane: 1, lanes: 2, span: 1 }, 2, 5);
    expect(box).toEqual({ top: 623, height: 65, left: 'calc(50% + 4px)', width: 'calc(10% - 6px)' });
  });

  const grid = (date: string, start: number, extra: Partial<GridEvent> = {}) =>
    ({ id: `${date}-${start}`, date, start, end: start + 30, ...extra }) as GridEvent;
  const week = ['2026-10-12', '2026-10-13', '2026-10-14', '2026-10-15', '2026-10-16'];

  it.each<[string, GridEvent[], number]>([
    ['nothing in view → 8 AM', [], 480],
    ['a 07:10 event on the selected date → 06:40', [grid('2026-10-14', 430), grid('2026-10-12', 300)], 400],
    ['none on the selected date → earliest of the shown days', [grid('2026-10-12', 300), grid('2026-10-16', 200)], 170],
    ['never above midnight', [grid('2026-10-14', 10)], 0],
    [
      'days outside the set and all-day copies are ignored',
      [grid('2026-10-19', 60), grid('2026-10-14', 60, { allDay: true })],
      480,
    ],
  ])('%s', (_, events, minute) => {
    expect(scrollTargetMinute(events, week, '2026-10-14')).toBe(minute);
  });
});

describe('midnight roll-over', () => {
  it('follows today only from the previous today', () => {
    expect(rollOver('2026-10-14', '2026-10-14', '2026-10-15')).toBe('2026-10-15');
    expect(rollOver('2026-10-20', '2026-10-14', '2026-10-15')).toBe('2026-10-20');
  });
});

describe('calendar zone', () => {
  it('uses a stored zone only when the platform accepts it', () => {
    expect(zoneKey('user-1')).toBe('plumdial:calendar-zone:user-1');
    expect(zoneKey(null)).toBe('plumdial:calendar-zone:default');
    expect(chooseZone('Asia/Kolkata', 'Europe/Berlin')).toBe('Asia/Kolkata');
    for (const corrupt of ['Mars/Olympus_Mons', '', '{"zone":1}', null]) {
      expect(chooseZone(corrupt, 'Europe/Berlin')).toBe('Europe/Berlin');
    }
  });
});
