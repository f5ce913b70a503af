// The task list as plain data: what a task is, what one change sends to the
// service, and how an answer settles against the list the user sees. No I/O
// here; the store and the view build on these rules.

export type TaskGroup = 'Today' | 'Upcoming';

export const TASK_GROUPS: readonly TaskGroup[] = ['Today', 'Upcoming'];

export interface Task {
  id: string;
  title: string;
  done: boolean;
  group: TaskGroup;
}

/** The changed members of a task the service already knows, always with its id. */
export type TaskPatch = Pick<Task, 'id'> & Partial<Omit<Task, 'id'>>;

/** The body of every POST to the task endpoint. */
export interface TaskChange {
  upserts: (Task | TaskPatch)[];
  deletes: string[];
  importing?: true;
}

/** How many recorded changes undo can take back. */
export const UNDO_LIMIT = 50;

/** Longest title the editor accepts. */
export const TASK_TITLE_MAX = 120;

/** A task the client makes (the palette's "Create a task", a dropped event). */
export function createTask(title = '', group: TaskGroup = 'Today'): Task {
  return { id: crypto.randomUUID(), title, done: false, group };
}

export function isTask(value: unknown): value is Task {
  if (typeof value !== 'object' || value === null) return false;
  const task = value as Record<string, unknown>;
  return (
    typeof task.id === 'string' &&
    task.id !== '' &&
    typeof task.title === 'string' &&
    typeof task.done === 'boolean' &&
    (task.group === 'Today' || task.group === 'Upcoming')
  );
}

/**
 * Keeps the valid tasks of an untrusted value (stored text, a service answer),
 * copied down to the four members. A repeated id keeps its first task, because
 * every difference and every rollback finds tasks by id.
 * Answers null when the value is not an array at all.
 */
export function sanitizeTasks(value: unknown): Task[] | null {
  if (!Array.isArray(value)) return null;
  const seen = new Set<string>();
  const tasks: Task[] = [];
  for (const entry of value) {
    if (!isTask(entry) || seen.has(entry.id)) continue;
    seen.add(entry.id);
    tasks.push({ id: entry.id, title: entry.title, done: entry.done, group: entry.group });
  }
  return tasks;
}

/**
 * What the service must hear to get from `before` to `after`: the whole task
 * for one it has not seen, only the changed members otherwise (so two clients
 * editing different members of one task do not undo each other), and the ids
 * that went away.
 */
export function taskDifference(before: readonly Task[], after: readonly Task[]): TaskChange {
  const earlier = new Map(before.map((task) => [task.id, task]));
  const upserts: (Task | TaskPatch)[] = [];
  for (const task of after) {
    const old = earlier.get(task.id);
    if (!old) {
      upserts.push({ id: task.id, title: task.title, done: task.done, group: task.group });
      continue;
    }
    const patch: TaskPatch = { id: task.id };
    let changed = false;
    if (old.title !== task.title) {
      patch.title = task.title;
      changed = true;
    }
    if (old.done !== task.done) {
      patch.done = task.done;
      changed = true;
    }
    if (old.group !== task.group) {
      patch.group = task.group;
      changed = true;
    }
    if (changed) upserts.push(patch);
  }
  const kept = new Set(after.map((task) => task.id));
  const deletes = before.filter((task) => !kept.has(task.id)).map((task) => task.id);
  return { upserts, deletes };
}

/** The import: the whole local list, so the service can merge what it missed. */
export function importChange(tasks: readonly Task[]): TaskChange {
  return {
    upserts: tasks.map((task) => ({ id: task.id, title: task.title, done: task.done, group: task.group })),
    deletes: [],
    importing: true,
  };
}

/**
 * Whether a service list (import or poll answer) may replace the local one.
 * It may not while a change is still on its way, nor when the user changed the
 * list after the read was sent: the answer describes an older list, and taking
 * it would overwrite the user's edit.
 */
export function serverListApplies({
  pending,
  changedSinceSent,
}: {
  pending: number;
  changedSinceSent: boolean;
}): boolean {
  return pending === 0 && !changedSinceSent;
}

export type ChangeOutcome = { ok: true; tasks: Task[] | null } | { ok: false };

/**
 * The list after one change request finished. `current` is the list on
 * screen now; `before` and `after` are the lists around that change. Only
 * while the screen still shows `after` does the answer count: a later change
 * has its own request coming, and neither an older answer nor a rollback may
 * wipe it out.
 */
export function settleChange(
  current: readonly Task[],
  before: readonly Task[],
  after: readonly Task[],
  outcome: ChangeOutcome,
): readonly Task[] {
  if (current !== after) return current;
  if (!outcome.ok) return before;
  return outcome.tasks ?? current;
}

/** The undo stack after recording `entry`, newest last, at most `UNDO_LIMIT` deep. */
export function pushUndo<Entry>(stack: readonly Entry[], entry: Entry): Entry[] {
  const next = [...stack, entry];
  return next.length > UNDO_LIMIT ? next.slice(next.length - UNDO_LIMIT) : next;
}

/** The editor's Save: the task replaces its namesake in place, or joins the end. */
export function putTask(list: readonly Task[], task: Task): Task[] {
  const at = list.findIndex((entry) => entry.id === task.id);
  if (at < 0) return [...list, task];
  return list.map((entry, index) => (index === at ? task : entry));
}

export function withoutTask(list: readonly Task[], id: string): Task[] {
  return list.filter((task) => task.id !== id);
}

export function toggleDone(list: readonly Task[], id: string): Task[] {
  return list.map((task) => (task.id === id ? { ...task, done: !task.done } : task));
}

export function openCount(list: readonly Task[]): number {
  return list.filter((task) => !task.done).length;
}
