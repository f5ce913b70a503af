// The window's mode keys: 1, 3, 5 and 7 show that many days; and its action keys.
import { useEffect, useRef, type Dispatch, type SetStateAction } from 'react';
import { actionForKey, type ViewKeyAction } from './viewKeys';
import { modeForKey, type ViewMode } from './viewModel';

export function useModeKeys(blocked: boolean, setMode: Dispatch<SetStateAction<ViewMode>>): void {
  const blockedRef = useRef(blocked);
  blockedRef.current = blocked;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      // Popovers of the pickers keep their keys; digits there are search text.
      if (target?.closest('.picker-popover')) return;
      const next = modeForKey(event, blockedRef.current, target ?? document.activeElement);
      if (!next) return;
      event.preventDefault();
      setMode(next);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [setMode]);
}

/** T for today and N for a new event, by the same rules as the mode keys. */
export function useViewActionKeys(blocked: boolean, run: (action: ViewKeyAction) => void): void {
  const latest = useRef({ blocked, run });
  latest.current = { blocked, run };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (target?.closest('.picker-popover')) return;
      const action = actionForKey(event, latest.current.blocked, target ?? document.activeElement);
      if (!action) return;
      event.preventDefault();
      latest.current.run(action);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
