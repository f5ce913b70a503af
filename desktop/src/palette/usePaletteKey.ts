// Ctrl+K (or ⌘K) toggles the palette from anywhere in the window, unless a
// dialog that keeps its own keys is open.
import { useEffect, useRef } from 'react';

export function isPaletteKey(event: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}) {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'k';
}

export function usePaletteKey(blocked: boolean, toggle: () => void): void {
  const state = useRef({ blocked, toggle });
  state.current = { blocked, toggle };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isPaletteKey(event)) return;
      event.preventDefault();
      if (!state.current.blocked) state.current.toggle();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
