// The signed-in user's frame: the title strip that moves the window, the
// calendar view with its transport, and the settings dialog.
import { useCallback, useMemo, useState } from 'react';
import type { CalendarFeed } from '../calendar/feed';
import { toWallTime } from '../calendar/time';
import { CalendarView, type CalendarTransport } from '../calendar/view';
import { deviceZone } from '../calendar/pickers/zoneModel';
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

/** Where the platform can pass applied feeds on to the menu bar item and the reminders. */
type FeedSink = { onFeed?: (feed: CalendarFeed, cached: boolean) => Promise<string | void> | string | void };

export function Workspace({
  platform,
  userId,
  accountEmail,
  refreshCounter,
  onSignOut,
  signingOut,
  signOutMessage,
}: WorkspaceProps) {
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [initialDate] = useState(() => toWallTime(new Date().toISOString(), deviceZone()).date);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const toggleSidebar = useCallback(() => setSidebarOpen((open) => !open), []);

  // Memoised so `request` stays the same function: a new one would make the
  // calendar view start its load over.
  const transport = useMemo<CalendarTransport>(
    () => ({
      request: platform.request,
      openExternal: platform.openExternal,
      refreshKey: refreshCounter,
      onFeed: (feed, details) => (platform as Platform & FeedSink).onFeed?.(feed, details?.cached === true),
    }),
    [platform, refreshCounter],
  );

  return (
    <main className={`desktop-calendar${sidebarOpen ? '' : ' is-sidebar-collapsed'}`} data-user-id={userId}>
      <div
        className="desktop-titlebar"
        data-drag-region=""
        onMouseDown={(event) => void platform.startWindowDrag(event)}
      />
      <CalendarView
        key={userId}
        transport={transport}
        calendarCacheKey={userId}
        taskStorageKey={`venna:tasks:${accountEmail}`}
        initialDate={initialDate}
        sidebarOpen={sidebarOpen}
        onSidebarToggle={toggleSidebar}
        settingsOpen={settingsOpen}
        onAccountOpen={openSettings}
        accountInitial={(accountEmail.trim()[0] ?? '·').toUpperCase()}
        onWindowDrag={(event) => void platform.startWindowDrag(event)}
      />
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
