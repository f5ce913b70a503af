// The window's undo shortcut for task changes, left to a text field that has
// its own undo and to the dialogs over the view.
import { useEffect, useRef } from 'react';
import { isTextEntry as isTaskTextEntry, isUndoShortcut } from '../../tasks';

/** `undoTasks` answers whether there was a change to undo; only then is the key the view's. */
export function useTaskUndoKey(blocked: boolean, undoTasks: () => boolean): void {
  const undoBlockedRef = useRef(blocked);
  undoBlockedRef.current = blocked;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (isUndoShortcut(event) && !undoBlockedRef.current && !isTaskTextEntry(document.activeElement) && undoTasks()) {
        event.preventDefault();
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [undoTasks]);
}
