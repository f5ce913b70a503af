// Binds a TaskStore to a calendar view: one store per view (the view is built
// per user, so the storage key is read once), connected to the service at the
// start and again at each refresh-key change, polled every 15 seconds and when
// the window gains focus.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { ServiceRequest } from '../lib';
import type { Task } from './model';
import { TaskStore, type TaskStoreState } from './TaskStore';

export const TASK_POLL_INTERVAL_MS = 15_000;

/** Where "Schedule on calendar" starts the event: 9:00 to 10:00 on the selected day. */
export const SCHEDULE_START_MINUTE = 540;
export const SCHEDULE_END_MINUTE = 600;

/** What the host needs to open the event editor for a task. */
export interface ScheduleRequest {
  title: string;
  start: number;
  end: number;
  /** The task's id; saving the event removes that task (`completeScheduledTask`). */
  sourceTask: string;
}

export interface TaskTransport {
  /** Keep it stable across renders: a new function starts the sync over. */
  request: ServiceRequest;
  refreshKey?: number;
}

export interface UseTasksOptions {
  /** Null while the view has no service (the list is then local only). */
  transport: TaskTransport | null;
  /** `venna:tasks:` and the account's e-mail; null keeps the list in memory. */
  storageKey: string | null;
  /** The view's announcement line. */
  onAnnounce?: (text: string) => void;
  /** Opens the event editor with an event draft made from the request. */
  onScheduleTask?: (request: ScheduleRequest) => void;
}

export interface TasksHandle extends TaskStoreState {
  store: TaskStore;
  applyTaskChange: TaskStore['applyTaskChange'];
  /** Cmd/Ctrl+Z: true when a step was undone (the view then stops the key's default action). */
  undo: () => boolean;
  toggleTask: (id: string) => void;
  saveTask: (task: Task) => boolean;
  deleteTask: (id: string) => boolean;
  hasTask: (id: string) => boolean;
  addTaskWithoutUndo: (title: string) => Task;
  scheduleTask: (task: Task) => void;
  completeScheduledTask: (sourceTask: string) => void;
}

export function useTasks({ transport, storageKey, onAnnounce, onScheduleTask }: UseTasksOptions): TasksHandle {
  const [store] = useState(() => new TaskStore({ storageKey }));
  const state = useSyncExternalStore(store.subscribe, store.getState);

  const announceRef = useRef(onAnnounce);
  const scheduleRef = useRef(onScheduleTask);
  useEffect(() => {
    announceRef.current = onAnnounce;
    scheduleRef.current = onScheduleTask;
  });
  useEffect(() => {
    store.announce = (text) => announceRef.current?.(text);
  }, [store]);

  const request = transport?.request ?? null;
  const refreshKey = transport?.refreshKey ?? 0;
  useEffect(() => {
    if (!request) return;
    store.start(request, refreshKey);
    const poll = () => store.poll();
    const timer = setInterval(poll, TASK_POLL_INTERVAL_MS);
    window.addEventListener('focus', poll);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', poll);
      store.stop();
    };
  }, [store, request, refreshKey]);

  const [actions] = useState(() => ({
    store,
    applyTaskChange: store.applyTaskChange.bind(store),
    undo: () => store.undo(),
    toggleTask: (id: string) => store.toggleTask(id),
    saveTask: (task: Task) => store.saveTask(task),
    deleteTask: (id: string) => store.deleteTask(id),
    hasTask: (id: string) => store.hasTask(id),
    addTaskWithoutUndo: (title: string) => store.addTaskWithoutUndo(title),
    scheduleTask: (task: Task) =>
      scheduleRef.current?.({
        title: task.title,
        start: SCHEDULE_START_MINUTE,
        end: SCHEDULE_END_MINUTE,
        sourceTask: task.id,
      }),
    completeScheduledTask: (sourceTask: string) => store.removeTaskWithoutUndo(sourceTask),
  }));
  return { ...state, ...actions };
}
