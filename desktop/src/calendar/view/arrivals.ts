// Which events are new on screen. Only an event that joins a range already
// drawn with events in it fades in: the week a launch shows from its snapshot,
// the week a switch brings and a first load into an empty view appear settled
// at once, so the screen is final on the frame that draws it.
import { useLayoutEffect, useMemo, useRef } from 'react';

export interface DrawnEvents {
  range: string;
  ids: ReadonlySet<string>;
}

const NONE: ReadonlySet<string> = new Set();

/** The ids in `ids` that `before` (the last drawn frame) did not show in the same range. */
export function arrivals(before: DrawnEvents | null, range: string, ids: readonly string[]): ReadonlySet<string> {
  if (!before || before.range !== range || before.ids.size === 0) return NONE;
  const fresh = ids.filter((id) => !before.ids.has(id));
  return fresh.length === 0 ? NONE : new Set(fresh);
}

/**
 * The arrivals of this render against the last committed one. The drawn set
 * is taken after the commit, so a render that is thrown away (the development
 * mode's second pass, an interrupted one) changes nothing.
 */
export function useArrivals(range: string, ids: readonly string[]): ReadonlySet<string> {
  const drawn = useRef<DrawnEvents | null>(null);
  // Read during render on purpose: the set drawn before this render.
  const fresh = useMemo(() => arrivals(drawn.current, range, ids), [range, ids]);
  useLayoutEffect(() => {
    drawn.current = { range, ids: new Set(ids) };
  }, [range, ids]);
  return fresh;
}
