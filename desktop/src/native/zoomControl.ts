// Applies the zoom to storage, the document and the web view, and listens for
// the zoom keys. The rules themselves live in zoom.ts.
import { setZoomFactor } from './shell';
import { readStored, writeStored } from '../lib';
import { ZOOM_STORAGE_KEY, nextZoom, parseStoredZoom, titlebarHeight, zoomActionForKey } from './zoom';

export const TITLEBAR_PROPERTY = '--desktop-titlebar-height';

export function readStoredZoom(): number {
  return parseStoredZoom(readStored(ZOOM_STORAGE_KEY));
}

export function applyZoom(zoom: number, root: HTMLElement = document.documentElement): void {
  writeStored(ZOOM_STORAGE_KEY, String(zoom));
  root.style.setProperty(TITLEBAR_PROPERTY, titlebarHeight(zoom));
  // Skipped outside the shell. A refused factor leaves the previous one in place;
  // the page stays usable, so there is nothing to tell the user.
  setZoomFactor(zoom / 100).catch(() => {});
}

/**
 * Applies the stored zoom and installs the window-wide zoom keys. Returns the
 * function that removes the keys again.
 */
export function startZoom(target: Window = window): () => void {
  let zoom = readStoredZoom();
  applyZoom(zoom, target.document.documentElement);

  const onKeyDown = (event: KeyboardEvent) => {
    const action = zoomActionForKey(event);
    if (!action) return;
    event.preventDefault();
    zoom = nextZoom(zoom, action);
    // Applied even when unchanged at a limit, so storage and the web view are
    // brought back in line if anything else touched them.
    applyZoom(zoom, target.document.documentElement);
  };
  target.addEventListener('keydown', onKeyDown);
  return () => target.removeEventListener('keydown', onKeyDown);
}
