import { describe, expect, it } from 'vitest';
import { layoutLanes, overlaps, type TimedItem } from '../time';
import {
  MIN_LANE_WIDTH,
  MORE_STRIP_WIDTH,
  cutEventBox,
  cutLanes,
  lanesBesideChip,
  laneLimits,
  lanesThatFit,
  moreChipLabel,
} from './laneCutoff';

const DAY = '2026-10-14';
const item = (id: string, start: number, end: number): TimedItem => ({ id, date: DAY, start, end });

/** 25 events all from 10 to 11 AM: one cluster of 25 lanes. */
const allAtTen = Array.from({ length: 25 }, (_, i) => item(`ten-${String(i).padStart(2, '0')}`, 600, 660));
/** 50 one-hour events starting every ten minutes from 8 AM: one long cluster, six deep everywhere. */
const everyTenMinutes = Array.from({ length: 50 }, (_, i) =>
  item(`ten-min-${String(i).padStart(2, '0')}`, 480 + 10 * i, 540 + 10 * i),
);
/** 25 events in five separate hours, five at a time (9, 11, 13, 15, 17). */
const fiveHoursOfFive = Array.from({ length: 25 }, (_, i) => {
  const start = 540 + 120 * Math.floor(i / 5);
  return item(`hour-${i}`, start, start + 60);
});

function cut(items: TimedItem[], width: number) {
  const { shown, more } = cutLanes(layoutLanes(items), laneLimits(width));
  return {
    shown: shown.length,
    lanes: Math.max(0, ...shown.map((placement) => placement.lanes)),
    chips: more.map((chip) => [chip.minute, chip.events.length]),
  };
}

describe('lanes a column draws', () => {
  it.each([
    [0, Infinity, Infinity],
    [47, 1, 1],
    [96, 2, 1],
    [150, 3, 2],
    [200, 4, 3],
    [1200, 25, 24],
  ])('a %i px column: %s in full, %s beside a chip', (width, fit, beside) => {
    expect(lanesThatFit(width)).toBe(fit);
    expect(lanesBesideChip(width)).toBe(beside);
  });
});

describe('cutLanes on busy days', () => {
  it.each([
    { name: '25 at 10 AM in a 200 px column', items: allAtTen, width: 200, shown: 3, lanes: 3, chips: [[600, 22]] },
    {
      name: '25 at 10 AM in a 1200 px column (all fit)',
      items: allAtTen,
      width: 1200,
      shown: 25,
      lanes: 25,
      chips: [],
    },
    { name: '25 at 10 AM before the column is measured', items: allAtTen, width: 0, shown: 25, lanes: 25, chips: [] },
    // Lanes 3, 4 and 5 go: the events 3, 4, 5, 9, 10, 11, … — 24 of 50, the first at 8:30.
    {
      name: '50 every ten minutes in a 200 px column',
      items: everyTenMinutes,
      width: 200,
      shown: 26,
      lanes: 3,
      chips: [[510, 24]],
    },
    {
      name: '50 every ten minutes in a 100 px column',
      items: everyTenMinutes,
      width: 100,
      shown: 9,
      lanes: 1,
      chips: [[490, 41]],
    },
    {
      name: '50 every ten minutes in a 300 px column (six lanes fit)',
      items: everyTenMinutes,
      width: 300,
      shown: 50,
      lanes: 6,
      chips: [],
    },
    {
      name: '25 in five separate hours of five, 150 px: one chip per cluster',
      items: fiveHoursOfFive,
      width: 150,
      shown: 10,
      lanes: 2,
      chips: [540, 660, 780, 900, 1020].map((minute) => [minute, 3]),
    },
  ])('$name', ({ items, width, shown, lanes, chips }) => {
    expect(cut(items, width)).toStrictEqual({ shown, lanes, chips });
  });

  it('keeps the layout of clusters that fit, beside one that is cut', () => {
    const quiet = [item('quiet-a', 420, 480), item('quiet-b', 420, 450)];
    const { shown, more } = cutLanes(layoutLanes([...quiet, ...allAtTen]), laneLimits(200));
    expect(shown.filter((placement) => placement.event.id.startsWith('quiet'))).toStrictEqual(
      layoutLanes(quiet).map((placement) => ({ ...placement, cut: false })),
    );
    expect(more).toHaveLength(1);
  });

  it('narrows spans that reach into the lanes given up', () => {
    // The layout's own example: e takes lanes 1 and 2, since c in lane 2 ends when e starts.
    const items = [item('long', 540, 720), item('b', 540, 600), item('c', 540, 600), item('e', 600, 660)];
    expect(layoutLanes(items).find((placement) => placement.event.id === 'e')).toMatchObject({ lane: 1, span: 2 });
    // 130 px: two lanes beside the chip, so lane 2 goes and e keeps one lane.
    const { shown, more } = cutLanes(layoutLanes(items), laneLimits(130));
    expect(
      shown.map((placement) => [placement.event.id, placement.lane, placement.lanes, placement.span]),
    ).toStrictEqual([
      ['long', 0, 2, 1],
      ['b', 1, 2, 1],
      ['e', 1, 2, 1],
    ]);
    expect(more.map((chip) => [chip.minute, chip.events.map((event) => event.id)])).toStrictEqual([[540, ['c']]]);
  });

  it('names the chip by its count and the time its first event starts', () => {
    expect(moreChipLabel(5, 600)).toBe('Show 5 more events at 10 AM');
    expect(moreChipLabel(1, 870)).toBe('Show 1 more event at 2:30 PM');
  });
});

/** A small seeded generator, so a failing day can be replayed. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** Pixel x-range of a drawn box in a column of `width`, read from the CSS the box gets. */
function pixels(css: string, width: number): number {
  // calc(0% + (100% - 32px) * f + 4px) or calc((100% - 32px) * f - 6px), for a one-day grid.
  const expression = css
    .replace(/^calc\(/, '(')
    .replace(/(\d+(?:\.\d+)?)%/g, (_, pct: string) => String((Number(pct) / 100) * width))
    .replace(/px/g, '');
  if (!/^[\d\s.+\-*()e]+$/.test(expression)) throw new Error(`unexpected CSS ${css}`);
  return Function(`return ${expression}`)() as number;
}

describe('cutLanes over random busy days', () => {
  it('draws every event or counts it in exactly one chip, never two boxes over each other, none too narrow', () => {
    const next = random(20261014);
    for (let run = 0; run < 200; run += 1) {
      const count = 25 + Math.floor(next() * 26);
      const items = Array.from({ length: count }, (_, i) => {
        const start = 480 + 15 * Math.floor(next() * 40);
        return item(`e${i}`, start, Math.min(1440, start + 15 * (1 + Math.floor(next() * 8))));
      });
      const width = MIN_LANE_WIDTH + MORE_STRIP_WIDTH + Math.floor(next() * 500);
      const { shown, more } = cutLanes(layoutLanes(items), laneLimits(width));

      const seen = [
        ...shown.map((placement) => placement.event.id),
        ...more.flatMap((chip) => chip.events.map((e) => e.id)),
      ];
      expect(seen.sort(), `run ${run}`).toStrictEqual(items.map((entry) => entry.id).sort());

      const boxes = shown.map((placement) => {
        const slot = placement.cut ? (width - MORE_STRIP_WIDTH) / placement.lanes : width / placement.lanes;
        const box = placement.cut ? cutEventBox(placement, 0, 1) : null;
        const left = box ? pixels(box.left, width) : placement.lane * slot + 4;
        const right = left + (box ? pixels(box.width, width) : placement.span * slot - 6);
        // Each lane slot is at least the minimum; the box inside it loses its 6 px of gaps.
        expect(slot, `run ${run}`).toBeGreaterThanOrEqual(MIN_LANE_WIDTH);
        if (placement.cut) expect(right, `run ${run}`).toBeLessThanOrEqual(width - MORE_STRIP_WIDTH);
        return { event: placement.event, left, right };
      });
      for (const a of boxes) {
        for (const b of boxes) {
          if (a === b || !overlaps(a.event, b.event)) continue;
          expect(a.right <= b.left || b.right <= a.left, `run ${run}: ${a.event.id} and ${b.event.id}`).toBe(true);
        }
      }
    }
  });
});
