// Shared behaviour of the non-modal popovers: a press anywhere outside the
// popover and its trigger closes it.
import { useEffect, type RefObject } from 'react';

export function usePopoverDismiss(
  open: boolean,
  popover: RefObject<HTMLElement | null>,
  trigger: RefObject<HTMLElement | null>,
  onDismiss: () => void,
): void {
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: Event) => {
      const target = event.target as Node | null;
      // The trigger toggles on its own; closing here too would reopen it at once.
      if (target && (popover.current?.contains(target) || trigger.current?.contains(target))) return;
      onDismiss();
    };
    document.addEventListener('mousedown', onPointerDown);
    return () => document.removeEventListener('mousedown', onPointerDown);
  }, [open, popover, trigger, onDismiss]);
}
