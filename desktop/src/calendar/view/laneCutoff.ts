// Busy days: how many of a cluster's lanes a day column can draw.
//
// The lane layout splits a column evenly among a cluster's lanes, however many
// there are; on a day of 25–50 events that leaves one-letter slivers. A column
// draws at most as many lanes as give each at least MIN_LANE_WIDTH (enough for
// a title to start in). A cluster with more lanes than that keeps its first
// lanes, gives up a narrow strip at the column's right edge, and shows there
// one "+N" chip for the events of the lanes it could not draw, at the time the
// first of them starts. The layout itself is untouched: this only decides what
// of it is drawn.
import { formatMinute, type LanePlacement, type LocalDate, type MinuteOfDay, type TimedItem } from '../time';
import { minuteToPixels } from './viewModel';

/** The narrowest lane slot drawn: the box inside it (6 px of gaps less) still starts a title. */
export const MIN_LANE_WIDTH = 48;
/** The strip a cut cluster gives up for its "+N" chip. */
export const MORE_STRIP_WIDTH = 32;
const MORE_CHIP_HEIGHT = 18;

/** A placement as drawn: `lanes` and `span` may be fewer than the layout's when the cluster was cut. */
export interface DrawnPlacement<E extends TimedItem> extends LanePlacement<E> {
  /** The cluster was cut: its lanes share the column less the chip's strip. */
  cut: boolean;
}

export interface MoreChip<E extends TimedItem> {
  /** Stable per cluster: the id of the first event it stands for. */
  key: string;
  date: LocalDate;
  /** Where the first event the chip stands for starts. */
  minute: MinuteOfDay;
  events: E[];
}

export interface CutLayout<E extends TimedItem> {
  shown: DrawnPlacement<E>[];
  more: MoreChip<E>[];
}

/**
 * Lanes a column of this width draws in full; Infinity while the width is
 * unknown (not laid out yet), so nothing is cut before it can be measured.
 */
export function lanesThatFit(columnWidth: number): number {
  if (!(columnWidth > 0)) return Infinity;
  return Math.max(1, Math.floor(columnWidth / MIN_LANE_WIDTH));
}

/** Lanes a cut cluster keeps beside the chip's strip; always at least one. */
export function lanesBesideChip(columnWidth: number): number {
  if (!(columnWidth > 0)) return Infinity;
  return Math.max(1, Math.floor((columnWidth - MORE_STRIP_WIDTH) / MIN_LANE_WIDTH));
}

export interface LaneLimits {
  /** A cluster with at most this many lanes is drawn as laid out. */
  fit: number;
  /** A cluster with more keeps this many beside its chip. */
  kept: number;
}

/**
 * The limits of a column of this width. Only they decide what is drawn, so a
 * view re-cuts its columns when they change, not at every pixel of a resize.
 */
export function laneLimits(columnWidth: number): LaneLimits {
  return { fit: lanesThatFit(columnWidth), kept: lanesBesideChip(columnWidth) };
}

/**
 * Splits the placements of one day column (in the layout's order) into those
 * drawn and one chip per cut cluster. Clusters are found as the layout makes
 * them: a placement that starts at or after every end so far opens a new one.
 */
export function cutLanes<E extends TimedItem>(
  placements: readonly LanePlacement<E>[],
  { fit, kept }: LaneLimits,
): CutLayout<E> {
  const shown: DrawnPlacement<E>[] = [];
  const more: MoreChip<E>[] = [];

  let cluster: LanePlacement<E>[] = [];
  let clusterEnd = -1;
  const close = () => {
    const lanes = cluster[0]?.lanes ?? 0;
    if (lanes <= fit) {
      for (const placement of cluster) shown.push({ ...placement, cut: false });
    } else {
      const hidden: E[] = [];
      for (const placement of cluster) {
        if (placement.lane >= kept) hidden.push(placement.event);
        else
          shown.push({ ...placement, lanes: kept, span: Math.min(placement.span, kept - placement.lane), cut: true });
      }
      const first = hidden.reduce((earliest, event) => (event.start < earliest.start ? event : earliest));
      more.push({ key: first.id, date: first.date, minute: first.start, events: hidden });
    }
    cluster = [];
    clusterEnd = -1;
  };
  for (const placement of placements) {
    if (placement.event.start >= clusterEnd) close();
    cluster.push(placement);
    clusterEnd = Math.max(clusterEnd, placement.event.end);
  }
  close();
  return { shown, more };
}

/** The box of a placement of a cut cluster: its lanes share the column less the chip's strip. */
export function cutEventBox(
  placement: { event: { start: MinuteOfDay; end: MinuteOfDay }; lane: number; lanes: number; span: number },
  dayIndex: number,
  days: number,
): { top: number; height: number; left: string; width: string } {
  const { event, lane, lanes, span } = placement;
  const column = 100 / days;
  const slots = `(${column}% - ${MORE_STRIP_WIDTH}px)`;
  return {
    top: minuteToPixels(event.start) + 2,
    height: minuteToPixels(event.end - event.start) - 4,
    left: `calc(${dayIndex * column}% + ${slots} * ${lane / lanes} + 4px)`,
    width: `calc(${slots} * ${span / lanes} - 6px)`,
  };
}

/** The chip's box: in the strip at the column's right edge, level with the first event it stands for. */
export function moreChipBox(minute: MinuteOfDay, dayIndex: number, days: number) {
  const column = 100 / days;
  return {
    top: minuteToPixels(minute) + 2,
    height: MORE_CHIP_HEIGHT,
    left: `calc(${(dayIndex + 1) * column}% - ${MORE_STRIP_WIDTH - 2}px)`,
    width: `${MORE_STRIP_WIDTH - 4}px`,
  };
}

/** "Show 5 more events at 10 AM" */
export function moreChipLabel(count: number, minute: MinuteOfDay): string {
  return `Show ${count} more ${count === 1 ? 'event' : 'events'} at ${formatMinute(minute)}`;
}
