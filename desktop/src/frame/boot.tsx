// Draws the web UI into the page's root element.
import { StrictMode, useEffect } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { IdentityClient } from './identity';
import { RootView } from './RootView';

export const MISSING_ROOT_MESSAGE = 'Plumdial could not find its app container.';
export const FIRST_PAINT_MESSAGE = 'Plumdial first paint';

let firstPaintReported = false;

/**
 * Reports the first painted frame once per page. The start-up benchmark reads
 * this console line through the shell, so it must not repeat on re-renders or
 * on the development mode's double effects.
 */
function FirstPaintProbe() {
  useEffect(() => {
    if (firstPaintReported) return;
    firstPaintReported = true;
    // The first callback runs before the frame that shows the mounted tree is
    // painted; the second one runs in the frame after it.
    requestAnimationFrame(() => requestAnimationFrame(() => console.info(FIRST_PAINT_MESSAGE)));
  }, []);
  return null;
}

/** `auth` is null when the build carries no identity service configuration. */
export function mountApp(doc: Document = document, auth: IdentityClient | null = null): Root {
  const container = doc.getElementById('root');
  if (!container) throw new Error(MISSING_ROOT_MESSAGE);
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <RootView auth={auth} />
      <FirstPaintProbe />
    </StrictMode>,
  );
  return root;
}
