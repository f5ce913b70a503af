// The frame both connection forms open in: a modal dialog over the window
// rather than a form squeezed into the sidebar. The platform's modal brings
// the focus trap, the inert page behind it and Escape; where there is none
// (the test DOM) it is an open dialog element.
import { useEffect, useRef, type ReactNode } from 'react';

export interface ConnectDialogProps {
  label: string;
  /** Escape or the backdrop; ignored while `busy`. */
  onClose: () => void;
  busy: boolean;
  children: ReactNode;
}

export function ConnectDialog({ label, onClose, busy, children }: ConnectDialogProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  useEffect(() => {
    const element = dialog.current;
    if (!element) return;
    if (typeof element.showModal === 'function') {
      if (!element.open) element.showModal();
    } else {
      element.setAttribute('open', '');
    }
    return () => {
      if (typeof element.close === 'function' && element.open) element.close();
    };
  }, []);
  const close = () => {
    if (!busy) onClose();
  };
  return (
    <dialog
      ref={dialog}
      className="connect-dialog"
      aria-label={label}
      onCancel={(event) => {
        event.preventDefault();
        close();
      }}
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        // Only this dialog closes, not the settings dialog under it.
        event.preventDefault();
        event.stopPropagation();
        close();
      }}
      onClick={(event) => {
        // The box fills the dialog: a click on the dialog itself is its backdrop.
        if (event.target === event.currentTarget) close();
      }}
    >
      {children}
    </dialog>
  );
}
