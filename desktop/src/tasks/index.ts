export {
  TASK_GROUPS,
  TASK_TITLE_MAX,
  UNDO_LIMIT,
  createTask,
  isTask,
  openCount,
  taskDifference,
  type Task,
  type TaskChange,
  type TaskGroup,
  type TaskPatch,
} from './model';
export { TASK_STORAGE_PREFIX, TASKS_EXPANDED_SUFFIX, taskStorageKey } from './taskStorage';
export { TaskStore, type TaskStoreOptions, type TaskStoreState } from './TaskStore';
export {
  SCHEDULE_END_MINUTE,
  SCHEDULE_START_MINUTE,
  TASK_POLL_INTERVAL_MS,
  useTasks,
  type ScheduleRequest,
  type TaskTransport,
  type TasksHandle,
  type UseTasksOptions,
} from './useTasks';
export { TaskSection, type TaskSectionProps } from './TaskSection';
export { isTextEntry, isUndoShortcut, type UndoKeyEvent } from './undoKeys';
