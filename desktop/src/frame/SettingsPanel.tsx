// The account settings dialog: who is signed in, and the way out.
import { useEffect, useId, useRef, type ReactNode } from 'react';
import { ProductMark } from '../account';

export const SETTINGS_TEXTS = {
  title: 'Your space',
  close: 'Close account settings',
  // This build is the Linux one; the footer names the system it was made for.
  footer: 'Plumdial for Linux',
  signOut: 'Sign out',
  signingOut: 'Signing out…',
} as const;

export interface SettingsPanelProps {
  accountEmail: string;
  onClose: () => void;
  onSignOut: () => void;
  signingOut: boolean;
  /** Why the last sign-out did not happen, when it did not. */
  message: string;
  /**
   * Receives the element in which the calendar view draws the connected
   * accounts (and null when the dialog goes).
   */
  onConnectionsHost?: (host: HTMLElement | null) => void;
  /** Switches other features keep here (the chat's "Keep chat visible"). */
  children?: ReactNode;
}

export function SettingsPanel({
  accountEmail,
  onClose,
  onSignOut,
  signingOut,
  message,
  onConnectionsHost,
  children,
}: SettingsPanelProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    dialog.current?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [onClose]);

  return (
    <div
      className="settings-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={dialog}
        className="settings-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <header className="settings-heading">
          <div>
            <h2 id={titleId}>{SETTINGS_TEXTS.title}</h2>
            <p className="settings-email">{accountEmail}</p>
          </div>
          <button type="button" className="settings-close" aria-label={SETTINGS_TEXTS.close} onClick={onClose}>
            ×
          </button>
        </header>
        {children}
        {onConnectionsHost && <div ref={onConnectionsHost} className="settings-connections" />}
        <div className="settings-message" role="status">
          {message && <p>{message}</p>}
        </div>
        <footer className="settings-footer">
          <span className="settings-product">
            <ProductMark size={24} />
            {SETTINGS_TEXTS.footer}
          </span>
          <button type="button" className="settings-sign-out" disabled={signingOut} onClick={onSignOut}>
            {signingOut ? SETTINGS_TEXTS.signingOut : SETTINGS_TEXTS.signOut}
          </button>
        </footer>
      </div>
    </div>
  );
}
