import { describe, expect, it } from 'vitest';
import { arrivals, type DrawnEvents } from './arrivals';

const week = (ids: string[]): DrawnEvents => ({ range: '2026-10-12/7', ids: new Set(ids) });

describe('arrivals', () => {
  const cases: [string, DrawnEvents | null, string, string[], string[]][] = [
    ['the first frame (a snapshot, a first load)', null, '2026-10-12/7', ['a', 'b'], []],
    ['a first load into an empty week', week([]), '2026-10-12/7', ['a', 'b'], []],
    ['another week', week(['a']), '2026-10-19/7', ['x', 'y'], []],
    ['the same week with one event more', week(['a', 'b']), '2026-10-12/7', ['a', 'c', 'b'], ['c']],
    ['the same week with one event less', week(['a', 'b']), '2026-10-12/7', ['a'], []],
    ['the same week unchanged', week(['a', 'b']), '2026-10-12/7', ['b', 'a'], []],
    ['another mode over the same first day', week(['a']), '2026-10-12/1', ['a', 'b'], []],
  ];
  it.each(cases)('%s', (_name, before, range, ids, expected) => {
    expect([...arrivals(before, range, ids)].sort()).toEqual(expected);
  });
});
