// The signed-in user's frame: the title strip that moves the window, the
// calendar view with its transport, the settings dialog, and the feeds handed
// on to the status-bar item and the reminders.
import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType, type MouseEvent } from 'react';
import { toWallTime } from '../calendar/time';
import { CalendarView, type CalendarTransport } from '../calendar/view';
import { deviceZone } from '../calendar/pickers';
import { CONNECTION_TEXTS } from '../connections';
import { ChatPanel, openChatWithText, useChat } from '../assistant';
import { BOOKING_TEXTS, loadBookingLinksManager, type BookingLinksManagerProps } from '../booking';
import { createChunkLoader } from '../lib';
import { startMenuBarRefresher } from '../menuBar';
import type { Platform } from './platform';
import { REMINDER_RETRY_MESSAGE } from '../reminders';
import { SettingsPanel } from '../settings';
import { AppUpdatesSection } from '../updates';
import { QuietClockView, useQuickTimer } from '../quietClock';
import { SidebarResizer } from '../sidebarResize';
import { pressMovesWindow } from '../native';
import '../native/windowControls.css';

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

// One loader per page: the booking manager's files are fetched once.
const chunkLoader = createChunkLoader();

export function Workspace({
  platform,
  userId,
  accountEmail,
  refreshCounter,
  connectionMessage,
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
  // What the reminder scheduler last reported; an empty answer keeps the earlier text.
  const [reminderMessage, setReminderMessage] = useState('');
  // Why the last Google connection could not start; cleared by the next one that does, or the next fresh feed.
  const [connectError, setConnectError] = useState('');
  // The settings dialog's element for the connected accounts, while the dialog is open.
  const [connectionsHost, setConnectionsHost] = useState<HTMLElement | null>(null);
  // The last feed's counts, for the connections tab's sentence.
  const [counts, setCounts] = useState({ calendars: 0, accounts: 0 });
  const [quietOpen, setQuietOpen] = useState(false);
  const openQuiet = useCallback(() => setQuietOpen(true), []);
  const closeQuiet = useCallback(() => setQuietOpen(false), []);
  const quickTimer = useQuickTimer();
  const [mainElement, setMainElement] = useState<HTMLElement | null>(null);

  // The assistant's changes count into the refresh key: the view reloads after each.
  const chat = useChat({ request: platform.request, timeZone: deviceZone });
  const { changes: chatChanges, recordFeed } = chat;

  // The booking links manager, loaded the first time it opens; a change there reloads the feed.
  const [BookingManager, setBookingManager] = useState<ComponentType<BookingLinksManagerProps> | null>(null);
  const [bookingOpen, setBookingOpen] = useState(false);
  const [bookingChanges, setBookingChanges] = useState(0);
  const openBooking = useCallback(() => {
    loadBookingLinksManager(chunkLoader).then(
      (manager) => {
        setBookingManager(() => manager);
        setBookingOpen(true);
      },
      (error: unknown) => setConnectError((error instanceof Error && error.message) || BOOKING_TEXTS.failed),
    );
  }, []);

  useEffect(() => startMenuBarRefresher(userId, platform.request), [userId, refreshCounter, platform]);

  const titleStrip = useRef<HTMLDivElement>(null);
  const onPress = (event: MouseEvent<HTMLElement>) => {
    const strip = titleStrip.current;
    if (strip && pressMovesWindow(event, strip.getBoundingClientRect())) void platform.startWindowDrag(event);
  };

  // Memoised so `request` stays the same function: a new one would make the
  // calendar view start its load over.
  const transport = useMemo<CalendarTransport>(
    () => ({
      request: platform.request,
      upload: platform.upload,
      openExternal: platform.openExternal,
      connect: async (drive) => {
        try {
          await platform.connect(drive);
          setConnectError('');
        } catch (error) {
          setConnectError((error instanceof Error && error.message) || CONNECTION_TEXTS.connectFailed);
        }
      },
      refreshKey: refreshCounter + chatChanges + bookingChanges,
      onFeed: (feed, details) => {
        recordFeed(feed);
        // A connection that couldn't start is news until the calendar next
        // loads afresh; after that the feed's own errors speak again.
        if (!details?.cached) setConnectError('');
        setCounts({ calendars: feed.calendars.length, accounts: feed.accounts.length });
        platform.onFeed(feed, details?.cached === true).then(
          (message) => {
            if (message) setReminderMessage(message);
          },
          () => setReminderMessage(REMINDER_RETRY_MESSAGE),
        );
      },
    }),
    [platform, refreshCounter, chatChanges, recordFeed, bookingChanges],
  );

  return (
    <main
      ref={setMainElement}
      className={`desktop-calendar${sidebarOpen ? '' : ' is-sidebar-collapsed'}`}
      data-user-id={userId}
      onMouseDown={onPress}
    >
      <div ref={titleStrip} className="desktop-titlebar" data-drag-region="" aria-hidden="true" />
      <CalendarView
        key={userId}
        transport={transport}
        calendarCacheKey={userId}
        taskStorageKey={`venna:tasks:${accountEmail}`}
        initialDate={initialDate}
        sidebarOpen={sidebarOpen}
        connectionMessage={connectError || connectionMessage || reminderMessage}
        onSidebarToggle={toggleSidebar}
        settingsOpen={settingsOpen}
        connectionsContainer={connectionsHost}
        onAccountOpen={openSettings}
        onQuietViewOpen={openQuiet}
        accountInitial={(accountEmail.trim()[0] ?? '·').toUpperCase()}
        onWindowDrag={(event) => void platform.startWindowDrag(event)}
        chatNavigation={chat.navigation}
        onChatToggle={chat.toggle}
        chatVisible={chat.visible}
        onBookingOpen={openBooking}
        onAssistantHandOver={openChatWithText}
        dialogOpen={bookingOpen}
      />
      <ChatPanel chat={chat} owner={userId} voiceEnabled={!settingsOpen && !signingOut} />
      {bookingOpen && BookingManager && (
        <BookingManager
          request={platform.request}
          openExternal={(url) => void platform.openExternal(url)}
          onClose={() => setBookingOpen(false)}
          onChange={() => setBookingChanges((n) => n + 1)}
        />
      )}
      {reminderMessage && !sidebarOpen && (
        // The sidebar's notice carries it while the sidebar shows.
        <p className="desktop-reminder-message" role="status">
          {reminderMessage}
        </p>
      )}
      <SidebarResizer container={mainElement} open={sidebarOpen} />
      <QuietClockView open={quietOpen} onClose={closeQuiet} timer={quickTimer.timer} chime={quickTimer.chime} />
      {settingsOpen && (
        <SettingsPanel
          accountEmail={accountEmail}
          userId={userId}
          auth={platform.auth}
          onClose={closeSettings}
          onSignOut={onSignOut}
          signingOut={signingOut}
          message={signOutMessage}
          onConnectionsHost={setConnectionsHost}
          connectionMessage={connectError || connectionMessage}
          counts={counts}
          reminderMessage={reminderMessage}
          menuBar={platform.menuBar}
          appIcon={platform.appIcon}
          sidebarOpen={sidebarOpen}
          chatVisible={chat.visible}
          onChatVisibleChange={chat.setVisible}
          updatesSection={<AppUpdatesSection />}
          onSidebarChange={setSidebarOpen}
        />
      )}
    </main>
  );
}
