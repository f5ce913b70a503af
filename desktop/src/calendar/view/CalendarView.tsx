// The signed-in user's calendar: toolbar, day headers, all-day row and the
// timed grid of one, three, five or seven days, with the selected date moved by
// the date picker, "Today", the mode keys, trackpad swipes, midnight and chat
// links. The view owns what edits it: the event editor, drawing, moving and
// resizing on the grid, the sidebar with its task list, and the day lens.
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type Ref,
} from 'react';
import { readStored, writeStored, type ServiceRequest, type ServiceUpload } from '../../lib';
import { TASKS_EXPANDED_SUFFIX, TaskSection, useTasks, type Task } from '../../tasks';
import { ViewPalette, usePaletteKey, type CommandActions } from '../../palette';
import { createSendEventChange, followStep, type ChangeStep } from '../change';
import { EventEditor, draftFromGridEvent, newEventDraft, useEditorState, type EventDraft } from '../editor';
import {
  toGridEvents,
  useCalendarFeed,
  type CalendarFeed,
  type FeedEvent,
  type FeedTransport,
  type GridEvent,
} from '../feed';
import { cellFromRect, useGridManipulation } from '../manipulation';
import { ZonePicker, deviceZone } from '../pickers';
import { DayLens, Sidebar, noticeText, type LensEntry } from '../sidebar';
import { addDays, toWallTime, weekStart, type LocalDate, type MinuteOfDay } from '../time';
import { CalendarToolbar, type ToolbarOperations } from './CalendarToolbar';
import { AllDayRow, DayHeaders } from './DayHeaders';
import { gridEventFromDraft, replaceEvent, shownGridEvents, type LocalGrid } from './localGrid';
import { TimedGrid } from './TimedGrid';
import { useViewConnections } from './ViewConnections';
import { VIEW_TEXTS } from './texts';
import { useAutoScroll } from './useAutoScroll';
import { useDrawnMark } from './useDrawnMark';
import { useModeKeys, useViewActionKeys } from './useModeKeys';
import { WORKDAY_START, nextFreeSlot } from './viewKeys';
import { useSwipeNavigation } from './useSwipeNavigation';
import { useTaskUndoKey } from './useTaskUndoKey';
import { useTodayRollOver, useViewClock } from './useViewClock';
import { allDayCopy, allDayEntriesFor, chooseZone, daySet, zoneKey, type ViewMode } from './viewModel';
import './calendarView.css';

/** The chat's request to show an event; a new `sequence` is a new request. */
export interface ChatNavigation {
  eventId: string;
  sequence: number;
}

export interface CalendarTransport extends FeedTransport {
  openExternal?: (url: string) => unknown;
  /** Starts a Google connection in the browser; reports its own failures and never rejects. */
  connect?: (drive?: boolean) => Promise<void>;
  /** Sends a file's bytes to the service with upload progress (calendar import). */
  upload?: ServiceUpload;
}

export interface CalendarViewHandle {
  /** Shows a confirmation on the polite announcement line. */
  announce: (text: string) => void;
}

export interface CalendarViewProps extends ToolbarOperations {
  transport: CalendarTransport | null;
  calendarCacheKey: string | null;
  /** Where the task list is kept; without it the list lives in memory only. */
  taskStorageKey?: string;
  /** The workspace's today; the stored snapshot is read for it before anything else. */
  initialDate: LocalDate;
  sidebarOpen?: boolean;
  /** The workspace's connection message, shown in the sidebar's notice. */
  connectionMessage?: string;
  chatNavigation?: ChatNavigation | null;
  settingsOpen?: boolean;
  /**
   * The element of the settings dialog that holds the connected accounts; the
   * view draws its ConnectionsPanel there while the dialog is open.
   */
  connectionsContainer?: HTMLElement | null;
  /** A dialog the workspace draws over the view (palette, booking links) is open. */
  dialogOpen?: boolean;
  /** Hands a text to the assistant's chat; without it the palette offers no assistant commands. */
  onAssistantHandOver?: (text: string) => void;
  ref?: Ref<CalendarViewHandle>;
}

/** Used while the view has no transport: every change then fails with the platform's message. */
const NO_SERVICE: ServiceRequest = () => Promise.reject(new Error('The calendar service is not available.'));

export function CalendarView(props: CalendarViewProps) {
  const { transport, calendarCacheKey, initialDate } = props;
  const sidebarOpen = props.sidebarOpen ?? false;
  const editor = useEditorState();
  const [dayLens, setDayLens] = useState<LocalDate | null>(null);
  const [dayLensMinute, setDayLensMinute] = useState<MinuteOfDay | undefined>(undefined);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const blocked = Boolean(props.settingsOpen || props.dialogOpen || editor.state || dayLens || paletteOpen);
  const closePalette = useCallback(() => setPaletteOpen(false), []);
  const openPalette = useCallback(() => setPaletteOpen(true), []);
  usePaletteKey(Boolean(props.settingsOpen || props.dialogOpen || editor.state || dayLens), () =>
    setPaletteOpen((open) => !open),
  );

  // ---- zone, clock, selected date and mode ----
  const [zone, setZone] = useState(() => chooseZone(readStored(zoneKey(calendarCacheKey)), deviceZone()));
  const changeZone = useCallback(
    (next: string) => {
      setZone(next);
      writeStored(zoneKey(calendarCacheKey), next);
    },
    [calendarCacheKey],
  );

  const { now, today, nowMinute } = useViewClock(zone);

  const [selectedDate, setSelectedDate] = useState<LocalDate>(today);
  const [mode, setMode] = useState<ViewMode>('Week');
  const days = useMemo(() => daySet(selectedDate, mode), [selectedDate, mode]);

  useTodayRollOver(today, setSelectedDate);

  // ---- feed, and the grid's own changes on top of it ----
  const feed = useCalendarFeed({ transport, cacheKey: calendarCacheKey, initialDate, selectedDate, zone });
  const [localGrid, setLocalGrid] = useState<LocalGrid | null>(null);
  const gridEvents = shownGridEvents(feed.gridEvents, localGrid);
  const feedGridRef = useRef(feed.gridEvents);
  feedGridRef.current = feed.gridEvents;
  const replaceOnGrid = useCallback((oldId: string, event: GridEvent | null) => {
    setLocalGrid((local) => replaceEvent(feedGridRef.current, local, oldId, event));
  }, []);

  const eventsByDay = useMemo(() => {
    const map = new Map<LocalDate, GridEvent[]>();
    for (const event of gridEvents) {
      const list = map.get(event.date);
      if (list) list.push(event);
      else map.set(event.date, [event]);
    }
    return map;
  }, [gridEvents]);
  const allDayEntries = useMemo(
    () => days.map((day) => allDayEntriesFor(day, feed.allDay, zone)),
    [days, feed.allDay, zone],
  );
  const counts = days.map((day, i) => (eventsByDay.get(day)?.length ?? 0) + (allDayEntries[i]?.length ?? 0));
  const showAllDay = allDayEntries.some((list) => list.length > 0);

  // ---- announcement line ----
  const [announcement, setAnnouncement] = useState('');
  useImperativeHandle(props.ref, () => ({ announce: setAnnouncement }), []);

  // ---- event changes ----
  // The last successful change's warning, and a failed change's text, which
  // stands in for the feed's status line until the next feed is applied.
  const [changeWarning, setChangeWarning] = useState('');
  const [changeStatus, setChangeStatus] = useState<{ text: string; feed: unknown } | null>(null);
  const shownFeedRef = useRef<unknown>(feed.feed);
  shownFeedRef.current = feed.feed;
  const status = changeStatus && changeStatus.feed === feed.feed ? changeStatus.text : feed.status;

  const request = transport?.request ?? NO_SERVICE;
  const { reload } = feed;
  const { setError: setEditorError, updateWith: updateDraft } = editor;
  const editorSavingRef = useRef(editor.saving);
  editorSavingRef.current = editor.saving;
  // An accepted change gave the event a new version (and maybe a new id): the
  // grid's copy and an open draft of it take them, so the user's next change
  // names the version the service now holds. A draft being saved is left
  // alone: its dialog closes, and its grid copy follows through the save.
  const followChange = useCallback(
    (step: ChangeStep) => {
      setLocalGrid((local) => {
        const shown = shownGridEvents(feedGridRef.current, local);
        const followed = shown.map((event) => followStep(event, step));
        return followed.some((event, i) => event !== shown[i])
          ? { base: feedGridRef.current, events: followed }
          : local;
      });
      if (!editorSavingRef.current) updateDraft((draft) => followStep(draft, step));
    },
    [updateDraft],
  );
  const sendEventChange = useMemo(
    () =>
      createSendEventChange({
        request,
        afterSuccess: () => reload({ forgetRange: true, dropSnapshot: true }),
        setWarning: setChangeWarning,
        setStatus: (text) => setChangeStatus({ text, feed: shownFeedRef.current }),
        setEditorError,
        onStep: followChange,
      }),
    [request, reload, setEditorError, followChange],
  );

  // ---- tasks ----
  const refreshKey = transport?.refreshKey ?? 0;
  const serviceRequest = transport?.request;
  // Memoised on the request and the key alone: a new object starts the sync over.
  const taskTransport = useMemo(
    () => (serviceRequest ? { request: serviceRequest, refreshKey } : null),
    [serviceRequest, refreshKey],
  );
  const tasks = useTasks({
    transport: taskTransport,
    storageKey: props.taskStorageKey ?? null,
    onAnnounce: setAnnouncement,
  });

  // ---- editor ----
  const openEditorWith = editor.open;
  const openEditor = useCallback(
    (event: GridEvent) => openEditorWith({ kind: 'event', value: draftFromGridEvent(event) }),
    [openEditorWith],
  );
  const openTask = useCallback((task: Task) => openEditorWith({ kind: 'task', value: task }), [openEditorWith]);
  const calendars = feed.calendars;
  const { completeScheduledTask, saveTask, deleteTask } = tasks;
  const onSaved = useCallback(
    (copy: EventDraft, sourceTask?: string) => {
      // A copy that no longer fits one day column waits for the feed's all-day row.
      replaceOnGrid(copy.id, copy.allDay ? null : gridEventFromDraft(copy, calendars, zone));
      if (sourceTask) completeScheduledTask(sourceTask);
    },
    [replaceOnGrid, calendars, zone, completeScheduledTask],
  );
  const onDeleted = useCallback((event: EventDraft) => replaceOnGrid(event.id, null), [replaceOnGrid]);
  const onSaveTask = useCallback((task: Task) => void saveTask(task), [saveTask]);
  const onDeleteTask = useCallback((task: Task) => void deleteTask(task.id), [deleteTask]);

  // ---- undo of task changes ----
  useTaskUndoKey(blocked, tasks.undo);

  // ---- keyboard: 1, 3, 5, 7; T for today, N for a new event ----
  useModeKeys(blocked, setMode);
  const createAtNextFreeSlot = useCallback(() => {
    const busy = (eventsByDay.get(selectedDate) ?? []).filter((event) => !event.allDay);
    const { start, end } = nextFreeSlot(busy, selectedDate === today ? nowMinute : WORKDAY_START);
    openEditorWith({
      kind: 'event',
      value: newEventDraft({ date: selectedDate, start, end, calendars: feed.calendars, calendarZone: zone }),
    });
  }, [eventsByDay, selectedDate, today, nowMinute, openEditorWith, feed.calendars, zone]);
  useViewActionKeys(blocked, (action) => {
    if (action === 'today') setSelectedDate(today);
    else createAtNextFreeSlot();
  });

  // ---- the view's elements ----
  const areaRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const allDayRef = useRef<HTMLDivElement>(null);
  const scrollerRef = useRef<HTMLDivElement>(null);
  const surfaceRef = useRef<HTMLDivElement>(null);
  const sectionRef = useRef<HTMLElement>(null);

  // ---- drawing, moving and resizing on the grid ----
  const daysRef = useRef(days);
  daysRef.current = days;
  const newEventTemplate = useCallback(
    (date: LocalDate, start: MinuteOfDay, end: MinuteOfDay) =>
      gridEventFromDraft(newEventDraft({ date, start, end, calendars, calendarZone: zone }), calendars, zone),
    [calendars, zone],
  );
  const manipulation = useGridManipulation<GridEvent>({
    cellAt: (x, y) => {
      const surface = surfaceRef.current;
      return surface ? cellFromRect(surface.getBoundingClientRect(), daysRef.current, x, y) : null;
    },
    sidebarRect: () =>
      (sidebarOpen && sectionRef.current?.querySelector('.calendar-sidebar')?.getBoundingClientRect()) || null,
    onOpenEditor: openEditor,
    sendEventChange,
    addTaskWithoutUndo: tasks.addTaskWithoutUndo,
    replaceOnGrid,
    announce: setAnnouncement,
    newEventTemplate,
  });
  const dragging = manipulation.ghost !== null;
  const { ghost, draggingEventId, columnHandlers, eventHandlers, handleHandlers } = manipulation;
  const gridHandlers = useMemo(
    () => ({ ghost, draggingEventId, columnHandlers, eventHandlers, handleHandlers }),
    [ghost, draggingEventId, columnHandlers, eventHandlers, handleHandlers],
  );

  // ---- swipe navigation ----
  useSwipeNavigation({ areaRef, headerRef, allDayRef, surfaceRef, blocked, dragging, setSelectedDate });

  // ---- automatic scroll position and chat navigation ----
  const revealEvent = useAutoScroll({ feed, gridEvents, days, selectedDate, mode, zone, scrollerRef, surfaceRef });

  const handledSequence = useRef<number | null>(null);
  const { chatNavigation } = props;
  useEffect(() => {
    if (!chatNavigation || chatNavigation.sequence === handledSequence.current) return;
    const gridEvent = feed.gridEvents.find((event) => event.id === chatNavigation.eventId);
    const feedEvent = gridEvent ? undefined : feed.events.find((event) => event.id === chatNavigation.eventId);
    // Not in this feed: tried again when the feed changes.
    if (!gridEvent && !feedEvent) return;
    handledSequence.current = chatNavigation.sequence;
    const startTime = feedEvent?.start;
    const date =
      gridEvent?.date ??
      startTime?.date ??
      (startTime?.dateTime ? toWallTime(startTime.dateTime, zone).date : undefined) ??
      selectedDate;
    setSelectedDate(date);
    setMode('Week');
    if (gridEvent) {
      revealEvent(gridEvent.id);
      openEditor({ ...gridEvent });
    } else if (feedEvent?.start.date) {
      openEditor(allDayCopy(feedEvent, zone));
    }
  }, [chatNavigation, feed.gridEvents, feed.events, zone, selectedDate, openEditor, revealEvent]);

  // ---- day lens ----
  const openDayLens = useCallback((date: LocalDate, minute?: MinuteOfDay) => {
    setDayLens(date);
    setDayLensMinute(minute);
  }, []);
  const closeDayLens = useCallback(() => setDayLens(null), []);
  const selectDay = useCallback((date: LocalDate) => {
    setSelectedDate(date);
    setMode('Day');
  }, []);
  const openLensEntry = useCallback(
    (entry: LensEntry) => {
      const onGrid = gridEvents.find((event) => event === entry.event || event.id === entry.id);
      openEditor(onGrid ? { ...onGrid } : allDayCopy(entry.event as FeedEvent, zone));
    },
    [gridEvents, openEditor, zone],
  );

  // ---- command palette ----
  const { onSidebarToggle, onBookingOpen, onAssistantHandOver } = props;
  const paletteActions = useMemo<CommandActions>(
    () => ({
      mode,
      ...(onBookingOpen ? { openBookingLinks: onBookingOpen } : {}),
      newEvent: () => openEditor(newEventTemplate(selectedDate, 540, 600)),
      newTask: () => openTask({ id: crypto.randomUUID(), title: '', done: false, group: 'Today' }),
      ...(onAssistantHandOver ? { handToAssistant: onAssistantHandOver } : {}),
      nextWeek: () => {
        setSelectedDate(addDays(weekStart(selectedDate), 7));
        setMode('Week');
      },
      today: () => setSelectedDate(today),
      showTasks: () => {
        if (!sidebarOpen) onSidebarToggle?.();
        if (props.taskStorageKey) writeStored(props.taskStorageKey + TASKS_EXPANDED_SUFFIX, 'true');
        // On the next frame the sidebar is drawn: a collapsed section opens, and its heading takes the focus.
        requestAnimationFrame(() => {
          const heading = sectionRef.current?.querySelector<HTMLElement>('.sidebar-tasks-heading');
          heading?.querySelector<HTMLButtonElement>('.sidebar-tasks-toggle[aria-expanded="false"]')?.click();
          heading?.focus();
        });
      },
      previousWeek: () => {
        setSelectedDate(addDays(weekStart(selectedDate), -7));
        setMode('Week');
      },
      tomorrow: () => {
        setSelectedDate(addDays(today, 1));
        setMode('Day');
      },
      selectMode: setMode,
    }),
    [
      mode,
      onBookingOpen,
      onAssistantHandOver,
      openEditor,
      newEventTemplate,
      selectedDate,
      openTask,
      today,
      sidebarOpen,
      onSidebarToggle,
      props.taskStorageKey,
    ],
  );
  const openFoundEvent = useCallback(
    (event: FeedEvent) => {
      const onGrid = gridEvents.find((shown) => shown.id === event.id);
      const single = { events: [event], accounts: [], calendars: [], errors: [] } as unknown as CalendarFeed;
      const copy = onGrid ? { ...onGrid } : (toGridEvents(single, zone).grid[0] ?? allDayCopy(event, zone));
      setSelectedDate(copy.date);
      setMode('Day');
      if (onGrid) revealEvent(onGrid.id);
      openEditor(copy);
    },
    [gridEvents, zone, revealEvent, openEditor],
  );

  // ---- performance mark for the benchmarks ----
  useDrawnMark(days, eventsByDay);

  const onWindowDrag = props.onWindowDrag;
  const toolbarDrag = useCallback((event: MouseEvent<HTMLElement>) => onWindowDrag?.(event), [onWindowDrag]);

  const taskStorageKey = props.taskStorageKey ?? '';
  const taskSection = useMemo(
    () => (
      <TaskSection
        tasks={tasks.tasks}
        storageKey={props.taskStorageKey ?? null}
        onToggle={tasks.toggleTask}
        onOpenTask={openTask}
      />
    ),
    [tasks.tasks, props.taskStorageKey, tasks.toggleTask, openTask],
  );
  const connect = useMemo(() => {
    const start = transport?.connect;
    return start ? () => start(false) : undefined;
  }, [transport]);

  // ---- account connections and calendar file import ----
  const setViewStatus = useCallback((text: string) => setChangeStatus({ text, feed: shownFeedRef.current }), []);
  const connections = useViewConnections({
    request,
    upload: transport?.upload,
    openExternal: transport?.openExternal,
    connect,
    accounts: feed.accounts,
    reload,
    removeAccount: feed.removeAccount,
    setStatus: setViewStatus,
    notice: noticeText(changeWarning, props.connectionMessage ?? '', status),
    host: (props.settingsOpen && props.connectionsContainer) || null,
  });

  return (
    <section
      ref={sectionRef}
      className={
        `calendar-view${sidebarOpen ? ' has-sidebar' : ''}` + (manipulation.overTasks ? ' is-task-drop-target' : '')
      }
      aria-label={VIEW_TEXTS.region}
    >
      <Sidebar
        open={sidebarOpen}
        {...(props.onSidebarToggle ? { onClose: props.onSidebarToggle } : {})}
        selectedDate={selectedDate}
        onSelectDate={setSelectedDate}
        onSelectDay={selectDay}
        today={today}
        now={now}
        zone={zone}
        events={feed.events}
        accounts={feed.accounts}
        hasFeed={feed.hasFeed}
        status={status}
        changeWarning={changeWarning}
        connectionMessage={props.connectionMessage ?? ''}
        settingsOpen={props.settingsOpen ?? false}
        offersAccountSettings={Boolean(props.onAccountOpen)}
        {...(connections.googleConnect ? { connect: connections.googleConnect } : {})}
        appleConnect={connections.sidebarAppleConnect}
        taskStorageKey={taskStorageKey}
        taskSection={taskSection}
      />
      <div ref={areaRef} className="calendar-main">
        <CalendarToolbar
          sidebarOpen={sidebarOpen}
          onSidebarToggle={props.onSidebarToggle}
          onCommandOpen={props.onCommandOpen ?? openPalette}
          onQuietViewOpen={props.onQuietViewOpen}
          onBookingOpen={props.onBookingOpen}
          onChatToggle={props.onChatToggle}
          chatVisible={props.chatVisible}
          onAccountOpen={props.onAccountOpen}
          accountInitial={props.accountInitial}
          onWindowDrag={toolbarDrag}
          selectedDate={selectedDate}
          today={today}
          mode={mode}
          status={sidebarOpen ? '' : status}
          onDateChange={setSelectedDate}
          onModeChange={setMode}
          onNewEvent={createAtNextFreeSlot}
          navigationBlocked={blocked || dragging}
        />
        <DayHeaders
          days={days}
          today={today}
          counts={counts}
          onOpenDayLens={openDayLens}
          rowRef={headerRef}
          corner={<ZonePicker value={zone} referenceDate={days[0] ?? selectedDate} onChange={changeZone} />}
        />
        {showAllDay && (
          <AllDayRow
            days={days}
            entries={allDayEntries}
            zone={zone}
            onOpenDayLens={openDayLens}
            onOpenEditor={openEditor}
            openExternal={transport?.openExternal}
            rowRef={allDayRef}
          />
        )}
        <TimedGrid
          days={days}
          eventsByDay={eventsByDay}
          calendars={feed.calendars}
          accounts={feed.accounts}
          today={today}
          nowMinute={nowMinute}
          scrollerRef={scrollerRef}
          surfaceRef={surfaceRef}
          manipulation={gridHandlers}
          onOpenDayLens={openDayLens}
          tooltips={!blocked}
        />
      </div>
      <p className="calendar-announcement" role="status" aria-live="polite">
        {announcement}
      </p>
      {dayLens && (
        <DayLens
          date={dayLens}
          zone={zone}
          gridEvents={gridEvents}
          allDayEvents={feed.allDay}
          calendars={calendars}
          accounts={feed.accounts}
          focusMinute={dayLensMinute}
          onClose={closeDayLens}
          onSelectDay={selectDay}
          onOpenEvent={openLensEntry}
          {...(transport?.openExternal ? { openExternal: transport.openExternal } : {})}
        />
      )}
      <EventEditor
        editor={editor}
        calendars={calendars}
        gridEvents={gridEvents}
        calendarZone={zone}
        today={today}
        selectedDate={selectedDate}
        sendEventChange={sendEventChange}
        request={request}
        announce={setAnnouncement}
        refresh={() => reload({ forgetRange: true, dropSnapshot: true })}
        {...(transport?.openExternal ? { openExternal: transport.openExternal } : {})}
        onSaved={onSaved}
        onDeleted={onDeleted}
        hasTask={tasks.hasTask}
        onSaveTask={onSaveTask}
        onDeleteTask={onDeleteTask}
      />
      {connections.layers}
      <ViewPalette
        open={paletteOpen}
        onClose={closePalette}
        request={transport?.request ?? null}
        refreshKey={refreshKey}
        reloadCounter={feed.reloadCounter}
        selectedDate={selectedDate}
        zone={zone}
        feedEvents={feed.events}
        tasks={tasks.tasks}
        actions={paletteActions}
        onEvent={openFoundEvent}
        onTask={openTask}
      />
    </section>
  );
}
