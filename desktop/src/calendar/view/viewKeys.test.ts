import { describe, expect, it } from 'vitest';
import { actionForKey, nextFreeSlot } from './viewKeys';

const press = (key: string, extra: Partial<Parameters<typeof actionForKey>[0]> = {}) => ({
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

describe('the action keys', () => {
  const body = document.body;
  const field = document.createElement('input');
  it.each([
    ['t', {}, false, body, 'today'],
    ['n', {}, false, body, 'new-event'],
    ['N', {}, false, body, 'new-event'],
    ['x', {}, false, body, null],
    ['t', { ctrlKey: true }, false, body, null],
    ['n', { shiftKey: true }, false, body, null],
    ['n', { repeat: true }, false, body, null],
    ['t', {}, true, body, null],
    ['n', {}, false, field, null],
  ] as const)('%s %j blocked=%s → %s', (key, extra, blocked, focus, action) => {
    expect(actionForKey(press(key, extra), blocked, focus)).toBe(action);
  });
});

describe('the next free slot of a day', () => {
  it.each([
    ['an empty day from 9 AM', [], 540, { start: 540, end: 600 }],
    ['now at 9:10 rounds up to 9:15', [], 550, { start: 555, end: 615 }],
    ['after a 9–10 meeting', [{ start: 540, end: 600 }], 540, { start: 600, end: 660 }],
    [
      'a 45-minute gap is skipped for the hour after it',
      [
        { start: 540, end: 600 },
        { start: 645, end: 720 },
      ],
      540,
      { start: 720, end: 780 },
    ],
    ['an event that started earlier still counts', [{ start: 480, end: 570 }], 540, { start: 570, end: 630 }],
    ['only half an hour left before midnight', [{ start: 0, end: 1410 }], 0, { start: 1410, end: 1440 }],
    [
      'a full day: the hour from the start, for the user to move',
      [{ start: 0, end: 1440 }],
      540,
      { start: 540, end: 600 },
    ],
    ['late at night: the last hour', [{ start: 0, end: 1440 }], 1430, { start: 1380, end: 1440 }],
  ])('%s', (_case, busy, from, slot) => {
    expect(nextFreeSlot(busy, from)).toEqual(slot);
  });
});
