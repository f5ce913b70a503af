// The task list and the section's expansion in local storage, under the task
// storage key the workspace gives (`venna:tasks:` and the account's e-mail).
// The list is the user's only copy until the first sync succeeds, so damaged
// text costs the damaged part, never a failed start.
import { readStored, writeStored } from '../lib';
import { sanitizeTasks, type Task } from './model';

export const TASK_STORAGE_PREFIX = 'venna:tasks:';
export const TASKS_EXPANDED_SUFFIX = ':sidebar-tasks-expanded';

export function taskStorageKey(email: string): string {
  return TASK_STORAGE_PREFIX + email;
}

/** Text that does not parse, or is not an array, gives an empty list; invalid entries are dropped. */
export function parseStoredTasks(text: string | null): Task[] {
  if (text === null) return [];
  try {
    return sanitizeTasks(JSON.parse(text)) ?? [];
  } catch {
    // Damaged text: start empty rather than not at all.
    return [];
  }
}

export function readTasks(key: string): Task[] {
  return parseStoredTasks(readStored(key));
}

export function writeTasks(key: string, tasks: readonly Task[]): void {
  writeStored(key, JSON.stringify(tasks));
}

/** Anything but the text `false` (nothing stored included) means expanded. */
export function readTasksExpanded(key: string): boolean {
  return readStored(key + TASKS_EXPANDED_SUFFIX) !== 'false';
}

export function writeTasksExpanded(key: string, expanded: boolean): void {
  writeStored(key + TASKS_EXPANDED_SUFFIX, expanded ? 'true' : 'false');
}
