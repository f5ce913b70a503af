import { describe, expect, it } from 'vitest';
import type { GridEvent } from '../feed';
import { followStep, followSteps, stepOf } from './follow';
import type { ChangeStep } from './types';

const shown: GridEvent = {
  id: 'feed-1',
  title: 'Planning',
  accountId: 'acc-1',
  calendarId: 'cal-1',
  googleEventId: 'g1',
  calendarName: 'Work',
  date: '2026-10-14',
  start: 540,
  end: 600,
  timeZone: 'UTC',
  color: 'blue',
  etag: '"1"',
  source: { accountId: 'acc-1', calendarId: 'cal-1', eventId: 'g1' },
};

const step = (before: ChangeStep['before'], after: ChangeStep['after'], requestId = 'feed-1'): ChangeStep => ({
  requestId,
  before,
  after,
});

describe('stepOf', () => {
  it.each([
    {
      name: 'an update names the answer’s id and etag',
      action: 'update',
      answer: { eventId: 'g1', etag: '"2"' },
      after: { eventId: 'g1', etag: '"2"' },
    },
    {
      name: 'a series change may rename the occurrence',
      action: 'update',
      answer: { eventId: 'm1_20261021T090000Z', etag: '"5"' },
      after: { eventId: 'm1_20261021T090000Z', etag: '"5"' },
    },
    {
      name: 'an answer without an id keeps the id sent',
      action: 'update',
      answer: { etag: '"2"' },
      after: { eventId: 'g1', etag: '"2"' },
    },
    {
      name: 'an answer without an etag leaves the version unnamed',
      action: 'update',
      answer: {},
      after: { eventId: 'g1' },
    },
  ] as const)('$name', ({ action, answer, after }) => {
    expect(stepOf(action, shown, answer)).toEqual({
      requestId: 'feed-1',
      before: { eventId: 'g1', etag: '"1"' },
      after,
    });
  });

  it('takes no step for a delete', () => {
    expect(stepOf('delete', shown, { eventId: 'g1', etag: '"2"' })).toBeNull();
  });
});

describe('followStep', () => {
  const to2 = step({ eventId: 'g1', etag: '"1"' }, { eventId: 'g1', etag: '"2"' });
  it.each([
    {
      name: 'a copy of the version the change left takes the new one',
      event: shown,
      change: to2,
      expected: { eventId: 'g1', etag: '"2"' },
    },
    {
      name: 'a just-created event takes its first id and version',
      event: { ...shown, id: 'local-1', googleEventId: '', etag: undefined, source: { ...shown.source, eventId: '' } },
      change: step({ eventId: '' }, { eventId: 'created-1', etag: '"1"' }, 'local-1'),
      expected: { eventId: 'created-1', etag: '"1"' },
    },
    {
      name: 'a copy from a newer feed is left alone, so a change made elsewhere still counts',
      event: { ...shown, etag: '"3"' },
      change: to2,
      expected: { eventId: 'g1', etag: '"3"' },
    },
    {
      name: 'another event is left alone',
      event: { ...shown, id: 'feed-2' },
      change: to2,
      expected: { eventId: 'g1', etag: '"1"' },
    },
    {
      name: 'an unnamed new version drops the etag',
      event: shown,
      change: step({ eventId: 'g1', etag: '"1"' }, { eventId: 'g1' }),
      expected: { eventId: 'g1', etag: undefined },
    },
  ])('$name', ({ event, change, expected }) => {
    const followed = followStep(event, change);
    expect({ eventId: followed.source.eventId, etag: followed.etag }).toEqual(expected);
    expect(followed.googleEventId).toBe(expected.eventId);
    if (followed !== event)
      expect(followed).toMatchObject({ title: event.title, date: event.date, start: event.start });
  });

  it('gives back the same object when nothing follows, and walks several steps in order', () => {
    const other = { ...shown, etag: '"9"' };
    expect(followStep(other, step({ eventId: 'g1', etag: '"1"' }, { eventId: 'g1', etag: '"2"' }))).toBe(other);
    const steps = [
      step({ eventId: 'g1', etag: '"1"' }, { eventId: 'g1', etag: '"2"' }),
      step({ eventId: 'g1', etag: '"2"' }, { eventId: 'g1', etag: '"3"' }),
    ];
    expect(followSteps(shown, steps).etag).toBe('"3"');
    expect(followSteps(shown, [...steps].reverse()).etag).toBe('"2"');
  });
});
