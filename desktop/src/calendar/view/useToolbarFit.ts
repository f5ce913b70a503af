// Whether the toolbar's buttons fit the width the view has with their words.
// Measured, not guessed from the window: the sidebar, the zoom and the features
// the workspace offers all change what fits, and the engines do not all apply
// container queries in zoomed pages the same way.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';

export function useToolbarFit(toolbar: RefObject<HTMLElement | null>): boolean {
  const [compact, setCompact] = useState(false);
  const state = useRef({ compact: false, wideWidth: 0 });

  const check = () => {
    const element = toolbar.current;
    if (!element) return;
    const now = state.current;
    if (!now.compact && element.scrollWidth > element.clientWidth + 1) {
      // What the words need: the compact form is kept until that much is free again.
      now.wideWidth = element.scrollWidth;
      now.compact = true;
      setCompact(true);
    } else if (now.compact && element.clientWidth >= now.wideWidth) {
      now.compact = false;
      setCompact(false);
    }
  };

  // After every render: a new button or a longer status can make the words too wide.
  useLayoutEffect(check);
  useLayoutEffect(() => {
    const element = toolbar.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(check);
    observer.observe(element);
    return () => observer.disconnect();
    // check reads only refs, so one observer serves every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return compact;
}
