import { describe, expect, it } from 'vitest';
import type { ChangeableEvent } from '../change';
import type { LocalDate, MinuteOfDay } from '../time';
import { cellFromRect, cellMinuteFromOffset } from './geometry';
import { dragTo, pressCell, pressEvent, release, resizeByKey, type Gesture, type PointerSample } from './gesture';

// A 3-day grid 300 px wide at the window's top left: column i spans
// [100 i, 100 i + 100), and minute m sits at m / 60 × 69 px.
const DAYS = ['2026-10-14', '2026-10-15', '2026-10-16'];
const SURFACE = { left: 0, top: 0, width: 300, height: 1656 };
const SIDEBAR = { left: 400, top: 0, width: 200, height: 800 };
const yOf = (minute: number) => (minute / 60) * 69;
const xOf = (column: number) => column * 100 + 50;

function at(x: number, y: number): PointerSample {
  const inSidebar =
    x >= SIDEBAR.left && x < SIDEBAR.left + SIDEBAR.width && y >= SIDEBAR.top && y < SIDEBAR.top + SIDEBAR.height;
  return { x, y, cell: cellFromRect(SURFACE, DAYS, x, y), inSidebar };
}

function template(date: LocalDate, start: MinuteOfDay, end: MinuteOfDay): ChangeableEvent {
  return { id: 'new-1', title: '', date, start, end, color: 'blue', timeZone: 'UTC', allDay: false };
}

const planning: ChangeableEvent = {
  id: 'ev-1',
  title: 'Planning',
  date: '2026-10-14',
  start: 600,
  end: 720,
  color: 'coral',
  timeZone: 'UTC',
};

/** Presses at `from`, moves through `path` and releases at the last point. */
function gesture(start: Gesture | null, path: PointerSample[]) {
  if (!start) throw new Error('the press started no gesture');
  const moves = path.slice(0, -1).reduce(dragTo, start);
  return release(moves, path[path.length - 1]!);
}

const span = (e: ChangeableEvent) => [e.date, e.start, e.end];

describe('grid cells', () => {
  it.each([
    ['top of the grid', 0, 0],
    ['above the grid', -30, 0],
    ['9:10 snaps to the nearer quarter', yOf(550), 555],
    ['an exact half quarter snaps upward', yOf(7.5), 15],
    ['23:50 is the last quarter, not midnight', yOf(1430), 1425],
    ['the bottom edge', 1656, 1425],
  ])('%s', (_name, offset, minute) => {
    expect(cellMinuteFromOffset(offset)).toBe(minute);
  });

  it('names the column under the point and nothing outside the surface', () => {
    expect(cellFromRect(SURFACE, DAYS, 150, yOf(600))).toEqual({ date: '2026-10-15', minute: 600 });
    expect(cellFromRect(SURFACE, DAYS, 299.9, 10)?.date).toBe('2026-10-16');
    expect(cellFromRect(SURFACE, DAYS, 300, 10)).toBeNull();
    expect(cellFromRect(SURFACE, DAYS, 50, 1656)).toBeNull();
    expect(cellFromRect(SURFACE, [], 50, 10)).toBeNull();
  });
});

describe('drawing a new event', () => {
  const pressAt = (minute: number, column = 0) =>
    pressCell(at(xOf(column), yOf(minute)).cell, { x: xOf(column), y: yOf(minute) }, template);

  it('starts from an hour-long template and shows a half-hour ghost at once', () => {
    const late = pressAt(1430);
    expect(span(late!.drag.event)).toEqual(['2026-10-14', 1425, 1440]);
    expect(span(late!.ghost!.event)).toEqual(['2026-10-14', 1425, 1440]);
    const morning = pressAt(600);
    expect(span(morning!.drag.event)).toEqual(['2026-10-14', 600, 660]);
    expect(span(morning!.ghost!.event)).toEqual(['2026-10-14', 600, 630]);
  });

  it('starts nothing outside the grid', () => {
    expect(pressCell(null, { x: 500, y: 10 }, template)).toBeNull();
  });

  it.each([
    ['a click within 4 px opens 10:00–10:30', [at(xOf(0) + 4, yOf(600))], 600, 630],
    ['a wobble that comes back is still a click', [at(xOf(0) + 3, yOf(600) + 2), at(xOf(0), yOf(600))], 600, 630],
    ['dragging up to 9:10 draws 9:15–10:00', [at(xOf(0), yOf(550))], 555, 600],
    ['dragging down 5 minutes keeps a quarter hour', [at(xOf(0), yOf(605))], 600, 615],
    ['dragging down to 11:40 draws 10:00–11:45', [at(xOf(0), yOf(700))], 600, 705],
    ['another column keeps the pressed day', [at(xOf(2), yOf(660))], 600, 660],
  ])('%s', (_name, path, start, end) => {
    const outcome = gesture(pressAt(600), path);
    expect(outcome.kind).toBe('open-editor');
    if (outcome.kind !== 'open-editor') return;
    expect(span(outcome.event)).toEqual(['2026-10-14', start, end]);
    expect(outcome.event.id).toBe('new-1');
  });

  it('a drawn event never runs past midnight', () => {
    const outcome = gesture(pressAt(1380), [at(xOf(0), 1656 - 1)]);
    expect(outcome.kind === 'open-editor' && span(outcome.event)).toEqual(['2026-10-14', 1380, 1425]);
    const last = gesture(pressAt(1425), [at(xOf(0), yOf(1425) - 20)]);
    expect(last.kind === 'open-editor' && span(last.event)).toEqual(['2026-10-14', 1410, 1425]);
  });

  it('a drag released outside the grid changes nothing', () => {
    expect(gesture(pressAt(600), [at(xOf(0), yOf(700)), at(350, yOf(700))])).toEqual({ kind: 'none' });
  });
});

describe('moving an event', () => {
  // Grabbed at 11:00, the middle of the 10:00–12:00 event.
  const grab = () => pressEvent('move', planning, at(xOf(0), yOf(660)).cell, { x: xOf(0), y: yOf(660) });

  it('records where the event was grabbed', () => {
    expect(grab().drag.grabOffset).toBe(60);
    expect(pressEvent('move', planning, null, { x: 0, y: 0 }).drag.grabOffset).toBe(0);
  });

  it.each([
    ['to the bottom of the grid stops at 22:00–24:00', at(xOf(0), 1655), ['2026-10-14', 1320, 1440]],
    ['to the top stops at 0:00–2:00', at(xOf(0), 2), ['2026-10-14', 0, 120]],
    ['to another day keeps length and grab point', at(xOf(2), yOf(840)), ['2026-10-16', 780, 900]],
    ['by half a quarter snaps to the next quarter', at(xOf(0), yOf(667.5)), ['2026-10-14', 615, 735]],
  ])('%s', (_name, to, expected) => {
    const outcome = gesture(grab(), [to]);
    expect(outcome.kind).toBe('update');
    if (outcome.kind !== 'update') return;
    expect(span(outcome.event)).toEqual(expected);
    expect(outcome.previous).toBe(planning);
    expect(outcome.event).toMatchObject({ id: 'ev-1', title: 'Planning', color: 'coral' });
  });

  it('announces the new day and start', () => {
    const outcome = gesture(grab(), [at(xOf(0), yOf(900))]);
    expect(outcome.kind === 'update' && outcome.announcement).toBe('Planning scheduled for Wednesday, 2 PM.');
  });

  it('a click opens the editor with a copy of the event', () => {
    const outcome = gesture(grab(), [at(xOf(0) + 4, yOf(660))]);
    expect(outcome).toEqual({ kind: 'open-editor', event: planning });
    expect(outcome.kind === 'open-editor' && outcome.event).not.toBe(planning);
  });

  it('the ghost follows only past the threshold, then stays a drag', () => {
    const small = dragTo(grab(), at(xOf(0) + 3, yOf(660) + 3));
    expect(small.drag.moved).toBe(false);
    expect(small.ghost).toBeNull();
    const moved = dragTo(grab(), at(xOf(0), yOf(660) + 5));
    expect(moved.drag.moved).toBe(true);
    expect(span(moved.ghost!.event)).toEqual(['2026-10-14', 600, 720]);
    // Back at the press point it is no longer a click: the unchanged place is sent.
    expect(release(moved, at(xOf(0), yOf(660))).kind).toBe('update');
  });

  it('over the sidebar it drops the unchanged event onto the tasks', () => {
    const over = dragTo(grab(), at(450, 100));
    expect(over.ghost).toEqual({ event: planning, toTasks: true });
    expect(release(over, at(460, 120))).toEqual({
      kind: 'to-tasks',
      event: planning,
      announcement: 'Planning moved to your tasks.',
    });
  });

  it('released outside the grid and the sidebar changes nothing', () => {
    const outside = dragTo(grab(), at(xOf(2), yOf(900)));
    expect(outside.ghost).not.toBeNull();
    expect(dragTo(outside, at(350, 900)).ghost).toBeNull();
    expect(release(outside, at(350, 900))).toEqual({ kind: 'none' });
  });
});

describe('resizing an event', () => {
  const grabHandle = () => pressEvent('resize', planning, at(xOf(0), yOf(718)).cell, { x: xOf(0), y: yOf(718) });
  const by = (minutes: number, column = 0) => at(xOf(column), yOf(718 + minutes));

  it.each([
    ['down by half an hour', by(30), 750],
    ['travel snaps from the end, not from the pointer', by(8), 735],
    ['never shorter than a quarter hour', by(-300), 615],
    ['never past midnight', at(xOf(0), 1655), 1440],
    ['sideways to another column keeps the day', by(60, 2), 780],
  ])('%s', (_name, to, end) => {
    const outcome = gesture(grabHandle(), [to]);
    expect(outcome.kind).toBe('update');
    if (outcome.kind !== 'update') return;
    expect(span(outcome.event)).toEqual(['2026-10-14', 600, end]);
    expect(outcome.announcement).toBe('Planning scheduled for Wednesday, 10 AM.');
  });

  it('a click on the handle does nothing, nor does a drop on the sidebar', () => {
    expect(gesture(grabHandle(), [at(xOf(0) + 2, yOf(718))])).toEqual({ kind: 'none' });
    expect(gesture(grabHandle(), [at(450, 100)])).toEqual({ kind: 'none' });
  });
});

describe('resizing with the keyboard', () => {
  const quarter: ChangeableEvent = { ...planning, start: 600, end: 615 };
  const lateNight: ChangeableEvent = { ...planning, start: 1380, end: 1440 };
  const odd: ChangeableEvent = { ...planning, start: 600, end: 652 };

  it.each([
    ['Down adds a quarter hour', planning, 'ArrowDown', 735, 'Planning now ends at 12:15 PM.'],
    ['Up takes one away', planning, 'ArrowUp', 705, 'Planning now ends at 11:45 AM.'],
    [
      'Up on a quarter-hour event keeps it and still reports',
      quarter,
      'ArrowUp',
      615,
      'Planning now ends at 10:15 AM.',
    ],
    ['Down at midnight stays at midnight', lateNight, 'ArrowDown', 1440, 'Planning now ends at 12 AM.'],
    ['steps are not snapped', odd, 'ArrowDown', 667, 'Planning now ends at 11:07 AM.'],
  ])('%s', (_name, event, key, end, announcement) => {
    const resized = resizeByKey(event, key);
    expect(resized?.event).toEqual({ ...event, end });
    expect(resized?.announcement).toBe(announcement);
  });

  it('ignores other keys', () => {
    expect(resizeByKey(planning, 'ArrowLeft')).toBeNull();
    expect(resizeByKey(planning, 'Enter')).toBeNull();
  });
});
