// Every sentence the task list says to the user, in one place.

export const IMPORT_FAILED_TEXT = 'Tasks could not be synced. Your saved tasks are still here.';
export const CHANGE_FAILED_TEXT = 'Task change could not be saved.';
export const CHANGE_FAILED_RETRY_TEXT = 'Task change could not be saved. Please retry.';
export const UNDONE_TEXT = 'Task change undone.';
export const TASK_ADDED_TEXT = 'Task added.';
export const TASK_UPDATED_TEXT = 'Task updated.';

export function taskDeletedText(title: string): string {
  return `${title.trim() === '' ? 'Event' : title} deleted.`;
}

export const SECTION_LABEL = 'Your tasks';
export const EMPTY_TEXT = 'No tasks yet.';
export const ADD_TASK_TEXT = 'Create a task';

export function openCountText(count: number): string {
  return `${count} open`;
}
