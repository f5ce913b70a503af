// Side-by-side placement of overlapping timed items in one day column.
//
// Items are grouped into clusters of transitively overlapping items; each
// cluster gets its own number of lanes, so an item that overlaps nothing keeps
// the full column width. Within a cluster an item takes the lowest free lane
// and then widens to the right across lanes that hold nothing it overlaps.
import type { LanePlacement, TimedItem } from './types';

/** Same date and intersecting intervals; items that merely touch do not overlap. */
export function overlaps(a: TimedItem, b: TimedItem): boolean {
  return a.date === b.date && a.start < b.end && b.start < a.end;
}

function byStartThenLongest(a: TimedItem, b: TimedItem): number {
  return a.start - b.start || b.end - a.end || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

export function layoutLanes<T extends TimedItem>(items: readonly T[]): LanePlacement<T>[] {
  const out: LanePlacement<T>[] = [];
  let cluster: LanePlacement<T>[] = [];
  let laneEnds: number[] = [];
  let clusterEnd = -1;

  const closeCluster = () => {
    const lanes = laneEnds.length;
    for (const placement of cluster) {
      let span = 1;
      for (let lane = placement.lane + 1; lane < lanes; lane += 1) {
        const blocked = cluster.some((other) => other.lane === lane && overlaps(other.event, placement.event));
        if (blocked) break;
        span += 1;
      }
      out.push({ ...placement, lanes, span });
    }
    cluster = [];
    laneEnds = [];
  };

  for (const item of [...items].sort(byStartThenLongest)) {
    // ≥, not >: an item starting exactly when the cluster ends begins a new
    // cluster and so is not squeezed by lanes it never shares time with.
    if (item.start >= clusterEnd) closeCluster();
    let lane = laneEnds.findIndex((end) => end <= item.start);
    if (lane === -1) lane = laneEnds.length;
    laneEnds[lane] = item.end;
    cluster.push({ event: item, lane, lanes: 0, span: 0 });
    clusterEnd = Math.max(...laneEnds);
  }
  closeCluster();
  return out;
}
