// The task endpoint's two calls. Answers are sorted into three kinds so that
// each caller can word its own failure: the service answered with a list, the
// service refused (its `error` sentence, possibly empty), or the call itself
// failed (network, no session, an answer that is not JSON).
import type { ServiceRequest } from '../lib';
import { sanitizeTasks, type Task, type TaskChange } from './model';

export const TASKS_PATH = '/api/tasks';

export type TaskAnswer =
  /** `tasks` is null when a success answer holds no `tasks` array. */
  { kind: 'ok'; tasks: Task[] | null } | { kind: 'refused'; error: string } | { kind: 'failed'; message: string };

export function tasksPath(refresh?: number): string {
  return refresh === undefined ? TASKS_PATH : `${TASKS_PATH}?refresh=${encodeURIComponent(String(refresh))}`;
}

async function answerOf(send: () => Promise<Response>): Promise<TaskAnswer> {
  try {
    const response = await send();
    // Parsed before the status is looked at: a body that is not JSON fails the
    // call with the parser's own message, whatever the status.
    const body: unknown = await response.json();
    const record = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
    if (!response.ok) return { kind: 'refused', error: typeof record.error === 'string' ? record.error : '' };
    return { kind: 'ok', tasks: sanitizeTasks(record.tasks) };
  } catch (error) {
    return { kind: 'failed', message: error instanceof Error ? error.message : '' };
  }
}

export function postTasks(request: ServiceRequest, change: TaskChange, refresh?: number): Promise<TaskAnswer> {
  return answerOf(() =>
    request(tasksPath(refresh), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(change),
    }),
  );
}

export function getTasks(request: ServiceRequest, refresh: number, signal?: AbortSignal): Promise<TaskAnswer> {
  return answerOf(() => request(tasksPath(refresh), signal ? { signal } : {}));
}
