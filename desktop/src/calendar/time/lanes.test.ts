import { describe, expect, it } from 'vitest';
import { layoutLanes, overlaps } from './lanes';
import type { TimedItem } from './types';

const item = (id: string, start: number, end: number, date = '2026-10-14'): TimedItem => ({ id, date, start, end });

/** id → [lane, lanes, span], easy to read against a drawing of the column. */
function layout(items: TimedItem[]) {
  return Object.fromEntries(layoutLanes(items).map((p) => [p.event.id, [p.lane, p.lanes, p.span]]));
}

describe('overlaps', () => {
  it.each([
    [item('a', 540, 600), item('b', 570, 630), true],
    [item('a', 540, 600), item('b', 600, 660), false], // touching
    [item('a', 540, 720), item('b', 600, 660), true], // contained
    [item('a', 540, 600), item('b', 540, 600, '2026-10-15'), false], // other day
  ])('%o and %o: %s', (a, b, expected) => {
    expect(overlaps(a, b)).toBe(expected);
    expect(overlaps(b, a)).toBe(expected);
  });
});

describe('layoutLanes', () => {
  it('gives touching items a full-width cluster each', () => {
    expect(layout([item('a', 540, 600), item('b', 600, 660)])).toEqual({ a: [0, 1, 1], b: [0, 1, 1] });
  });

  it('starts a new cluster at an item that touches the cluster’s latest end', () => {
    // c must not count the two lanes of a and b, which it never shares time with.
    expect(layout([item('a', 540, 660), item('b', 540, 600), item('c', 660, 720)])).toEqual({
      a: [0, 2, 1],
      b: [1, 2, 1],
      c: [0, 1, 1],
    });
  });

  it('puts the long item first and stacks the short ones beside it', () => {
    expect(layout([item('c', 600, 660), item('b', 540, 600), item('a', 540, 660)])).toEqual({
      a: [0, 2, 1],
      b: [1, 2, 1],
      c: [1, 2, 1],
    });
  });

  it('widens an item across a lane whose items only touch it', () => {
    expect(layout([item('d', 600, 660), item('c', 540, 600), item('b', 540, 600), item('a', 540, 720)])).toEqual({
      a: [0, 3, 1],
      b: [1, 3, 1],
      c: [2, 3, 1],
      d: [1, 3, 2],
    });
  });

  it('stops widening at the first lane with an overlapping item', () => {
    // z sits in lane 0 only until 10:00; y in lane 1 overlaps x, so x cannot widen past it.
    expect(layout([item('z', 540, 600), item('y', 540, 690), item('w', 540, 570), item('x', 660, 720)])).toEqual({
      y: [0, 3, 1],
      z: [1, 3, 1],
      w: [2, 3, 1],
      x: [1, 3, 2],
    });
  });

  it('orders equal items by id, whatever the input order', () => {
    const forward = layoutLanes([item('b', 540, 600), item('a', 540, 600)]);
    const backward = layoutLanes([item('a', 540, 600), item('b', 540, 600)]);
    expect(forward.map((p) => [p.event.id, p.lane])).toEqual([
      ['a', 0],
      ['b', 1],
    ]);
    expect(backward).toEqual(forward);
  });

  it('emits placements in sorted order and leaves the input untouched', () => {
    const input = [item('late', 900, 960), item('early', 480, 540)];
    const placements = layoutLanes(input);
    expect(placements.map((p) => p.event.id)).toEqual(['early', 'late']);
    expect(input.map((i) => i.id)).toEqual(['late', 'early']);
    expect(placements[0]!.event).toBe(input[1]);
  });

  it('returns nothing for an empty day', () => {
    expect(layoutLanes([])).toEqual([]);
  });
});
