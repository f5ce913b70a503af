// The sidebar's width: bounds, the default, what a stored value means, and the
// widths the handle's keys ask for. Pure, so the rules are table tests.
export const MIN_WIDTH = 280;
export const MAX_WIDTH = 480;
/** The calendar keeps at least this much of the window. */
export const KEPT_FOR_CALENDAR = 480;
export const SIDEBAR_WIDTH_KEY = 'venna:sidebar-width:v1';
const STEP = 16;
const BIG_STEP = 40;

export function defaultWidth(innerWidth: number): number {
  return innerWidth <= 1100 ? 280 : 320;
}

/** A stored width is used when it is a number within the bounds, else the default. */
export function storedWidth(text: string | null, innerWidth: number): number {
  const value = text === null || text.trim() === '' ? Number.NaN : Number(text);
  return Number.isFinite(value) && value >= MIN_WIDTH && value <= MAX_WIDTH ? value : defaultWidth(innerWidth);
}

export function maxWidth(containerWidth: number): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, containerWidth - KEPT_FOR_CALENDAR));
}

export function appliedWidth(requested: number, max: number): number {
  return Math.round(Math.min(max, Math.max(MIN_WIDTH, requested)));
}

/** The width a key on the focused handle asks for, or null for a key it leaves alone. */
export function keyWidth(
  key: { key: string; shiftKey: boolean; metaKey: boolean; ctrlKey: boolean; altKey: boolean },
  applied: number,
  max: number,
): number | null {
  if (key.metaKey || key.ctrlKey || key.altKey) return null;
  const step = key.shiftKey ? BIG_STEP : STEP;
  const wanted =
    key.key === 'ArrowLeft'
      ? applied - step
      : key.key === 'ArrowRight'
        ? applied + step
        : key.key === 'Home'
          ? MIN_WIDTH
          : key.key === 'End'
            ? max
            : null;
  return wanted === null ? null : Math.min(max, Math.max(MIN_WIDTH, wanted));
}

/** The requested width during a drag, from the pointer's travel in the container's drawn pixels. */
export function draggedWidth(startWidth: number, startX: number, x: number, scale: number, max: number): number {
  return Math.min(max, Math.max(MIN_WIDTH, startWidth + (x - startX) / scale));
}
