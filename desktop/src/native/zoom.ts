// Page zoom rules. Pure: no storage, DOM or native calls (see zoomControl.ts).

export const ZOOM_STORAGE_KEY = 'venna-desktop-zoom';
export const ZOOM_MIN = 75;
export const ZOOM_MAX = 150;
export const ZOOM_DEFAULT = 100;
export const ZOOM_STEP = 10;
/** Title bar height in device-independent pixels, whatever the zoom. */
export const TITLEBAR_HEIGHT = 64;

export type ZoomAction = 'in' | 'out' | 'reset';

/** A stored value is used only when it is a finite number within the limits. */
export function parseStoredZoom(stored: string | null): number {
  if (stored === null || stored.trim() === '') return ZOOM_DEFAULT;
  const value = Number(stored);
  return Number.isFinite(value) && value >= ZOOM_MIN && value <= ZOOM_MAX ? value : ZOOM_DEFAULT;
}

/** Steps from the current value (which need not be a multiple of 10) and clamps at the limits. */
export function nextZoom(current: number, action: ZoomAction): number {
  switch (action) {
    case 'in':
      return Math.min(current + ZOOM_STEP, ZOOM_MAX);
    case 'out':
      return Math.max(current - ZOOM_STEP, ZOOM_MIN);
    case 'reset':
      return ZOOM_DEFAULT;
  }
}

export interface ZoomKey {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/**
 * Control plays the part that Command plays on a Mac, and Alt that of Option.
 * Shift is ignored: Ctrl+Shift+= arrives with the key "+", Ctrl+Shift+- with "_".
 */
export function zoomActionForKey(event: ZoomKey): ZoomAction | null {
  if (!event.ctrlKey || event.altKey || event.metaKey) return null;
  switch (event.key) {
    case '+':
    case '=':
      return 'in';
    case '-':
    case '_':
      return 'out';
    case '0':
      return 'reset';
    default:
      return null;
  }
}

/**
 * The web view scales CSS pixels by z/100, so the title bar is given 64/(z/100)
 * CSS pixels to stay 64 device-independent pixels tall under the native controls.
 */
export function titlebarHeight(zoom: number): string {
  return `${TITLEBAR_HEIGHT / (zoom / 100)}px`;
}
