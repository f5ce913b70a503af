// The signed-in user's frame: the title strip that moves the window, the
// toolbar with the account button, and the settings dialog.
import { useCallback, useState, type MouseEvent } from 'react';
import type { Platform } from './platform';
import { SettingsPanel } from './SettingsPanel';

export interface WorkspaceProps {
  platform: Platform;
  userId: string;
  accountEmail: string;
  refreshCounter: number;
  connectionMessage: string;
  onSignOut: () => void;
  signingOut: boolean;
  signOutMessage: string;
}

/** Presses on these pass to the control; anything else in the toolbar moves the window. */
const INTERACTIVE = 'button, input, select, textarea, a, [role="button"]';

export function Workspace({ platform, userId, accountEmail, onSignOut, signingOut, signOutMessage }: WorkspaceProps) {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);

  const onToolbarPress = (event: MouseEvent<HTMLElement>) => {
    if (event.target instanceof Element && event.target.closest(INTERACTIVE)) return;
    void platform.startWindowDrag(event);
  };

  return (
    <main className="desktop-calendar" data-user-id={userId}>
      <div
        className="desktop-titlebar"
        data-drag-region=""
        onMouseDown={(event) => void platform.startWindowDrag(event)}
      />
      <div className="demo-toolbar" onMouseDown={onToolbarPress}>
        <button
          type="button"
          className="desktop-account-button"
          aria-label="Open account settings"
          title="Account settings"
          onClick={() => setSettingsOpen(true)}
        >
          {(accountEmail.trim()[0] ?? '·').toUpperCase()}
        </button>
      </div>
      {settingsOpen && (
        <SettingsPanel
          accountEmail={accountEmail}
          onClose={closeSettings}
          onSignOut={onSignOut}
          signingOut={signingOut}
          message={signOutMessage}
        />
      )}
    </main>
  );
}
