// The task list of one calendar view and its sync with the service.
//
// The list on screen is the truth the user acts on: every change shows at
// once and is then sent as a difference, one request after another, each
// behind the import. The service's list only replaces the local one when no
// change is waiting and the user has not changed anything since the read was
// sent; a failed change is rolled back only while nothing newer sits on it.
import type { ServiceRequest } from '../lib';
import {
  createTask,
  importChange,
  pushUndo,
  putTask,
  serverListApplies,
  settleChange,
  taskDifference,
  toggleDone,
  withoutTask,
  TASK_TITLE_MAX,
  type Task,
} from './model';
import { getTasks, postTasks, type TaskAnswer } from './taskRequests';
import { readTasks, writeTasks } from './taskStorage';
import { revertStep, type UndoStep } from './undoStep';
import {
  CHANGE_FAILED_RETRY_TEXT,
  CHANGE_FAILED_TEXT,
  IMPORT_FAILED_TEXT,
  TASK_ADDED_TEXT,
  TASK_UPDATED_TEXT,
  UNDONE_TEXT,
  taskDeletedText,
} from './texts';

export interface TaskStoreState {
  tasks: readonly Task[];
  /** Change requests not yet finished. */
  pending: number;
  canUndo: boolean;
}

export interface TaskStoreOptions {
  /** Where the list is kept (`venna:tasks:` and the e-mail); null keeps it in memory only. */
  storageKey: string | null;
  announce?: (text: string) => void;
}

type ImportState = 'none' | 'running' | 'done' | 'failed';

export class TaskStore {
  private state: TaskStoreState;
  private undoStack: UndoStep[] = [];
  private readonly listeners = new Set<() => void>();
  private readonly storageKey: string | null;
  announce: (text: string) => void;

  private request: ServiceRequest | null = null;
  private refreshKey = 0;
  /** Raised by every start and by dispose: answers of an older generation are ignored. */
  private generation = 0;
  private importState: ImportState = 'none';
  /** The latest import; change requests wait for it. Never rejects. */
  private importing: Promise<void> = Promise.resolve();
  /** The tail of the change queue. Never rejects. */
  private queue: Promise<void> = Promise.resolve();
  /** Counts local changes, so a read can tell whether the user acted after it was sent. */
  private changeCount = 0;
  private poller: AbortController | null = null;

  constructor({ storageKey, announce }: TaskStoreOptions) {
    this.storageKey = storageKey;
    this.announce = announce ?? (() => {});
    this.state = { tasks: storageKey === null ? [] : readTasks(storageKey), pending: 0, canUndo: false };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): TaskStoreState => this.state;

  hasTask(id: string): boolean {
    return this.state.tasks.some((task) => task.id === id);
  }

  /**
   * Connects the list to the service: at the view's start and whenever the
   * transport's refresh key changes. Sends the whole local list for import.
   */
  start(request: ServiceRequest, refreshKey = 0): void {
    this.generation += 1;
    this.poller?.abort();
    this.poller = null;
    this.request = request;
    this.refreshKey = refreshKey;
    this.runImport();
  }

  private runImport(): void {
    const request = this.request;
    if (!request) return;
    const generation = this.generation;
    const changesAtSend = this.changeCount;
    this.importState = 'running';
    this.importing = postTasks(request, importChange(this.state.tasks), this.refreshKey).then((answer) => {
      if (generation !== this.generation) return;
      if (answer.kind !== 'ok' || answer.tasks === null) {
        this.importState = 'failed';
        this.announce(IMPORT_FAILED_TEXT);
        return;
      }
      this.importState = 'done';
      this.takeServerList(answer.tasks, changesAtSend);
    });
  }

  /**
   * The 15-second poll and the focus refresh. Skipped while a change is
   * pending or a read is out. Until an import has succeeded the service may
   * lack tasks that exist only here, and its list would erase them: the poll
   * retries the import instead of reading.
   */
  poll(): void {
    const request = this.request;
    if (!request || this.state.pending > 0 || this.poller) return;
    if (this.importState === 'running') return;
    if (this.importState !== 'done') {
      this.runImport();
      return;
    }
    const controller = new AbortController();
    this.poller = controller;
    const generation = this.generation;
    const changesAtSend = this.changeCount;
    void getTasks(request, this.refreshKey, controller.signal).then((answer) => {
      if (this.poller === controller) this.poller = null;
      if (controller.signal.aborted || generation !== this.generation) return;
      // A failed poll says nothing: the next one, or the next change, will tell.
      if (answer.kind === 'ok' && answer.tasks !== null) this.takeServerList(answer.tasks, changesAtSend);
    });
  }

  private takeServerList(tasks: Task[], changesAtSend: number): void {
    if (serverListApplies({ pending: this.state.pending, changedSinceSent: this.changeCount !== changesAtSend })) {
      this.setTasks(tasks);
    }
  }

  /** The single way the list changes. `change` maps the current list to the new one. */
  applyTaskChange(change: (tasks: readonly Task[]) => readonly Task[], recordUndo = true): void {
    const before = this.state.tasks;
    const after = change(before);
    if (recordUndo) this.undoStack = pushUndo(this.undoStack, { before, after });
    this.changeCount += 1;
    const difference = taskDifference(before, after);
    const request = this.request;
    const sending = request !== null;
    this.commit({
      tasks: after,
      pending: this.state.pending + (sending ? 1 : 0),
      canUndo: this.undoStack.length > 0,
    });
    // Without a connection (no service) the list is local only.
    if (!sending) return;
    this.queue = this.queue
      .then(async () => {
        await this.importing;
        const answer = await postTasks(request, difference);
        this.finishChange(before, after, answer);
      })
      // A throwing listener must not stall every later change behind it.
      .catch((error: unknown) => console.error(error));
  }

  private finishChange(before: readonly Task[], after: readonly Task[], answer: TaskAnswer): void {
    const pending = this.state.pending - 1;
    const tasks = settleChange(
      this.state.tasks,
      before,
      after,
      answer.kind === 'ok' ? { ok: true, tasks: answer.tasks } : { ok: false },
    );
    this.commit({ ...this.state, tasks, pending });
    if (answer.kind === 'refused') this.announce(answer.error !== '' ? answer.error : CHANGE_FAILED_TEXT);
    else if (answer.kind === 'failed') this.announce(answer.message !== '' ? answer.message : CHANGE_FAILED_RETRY_TEXT);
  }

  /**
   * Takes back the newest recorded change on the list as it is now, so changes
   * made since without an undo step stay; false when there is none (nothing
   * is announced).
   */
  undo(): boolean {
    const step = this.undoStack.at(-1);
    if (!step) return false;
    this.undoStack = this.undoStack.slice(0, -1);
    this.applyTaskChange((tasks) => revertStep(tasks, step), false);
    this.announce(UNDONE_TEXT);
    return true;
  }

  /** The sidebar checkbox. */
  toggleTask(id: string): void {
    this.applyTaskChange((tasks) => toggleDone(tasks, id));
  }

  /**
   * The task editor's Save. Ignored (false) while the title, trimmed, is
   * empty; otherwise the task replaces its namesake in place or is appended.
   */
  saveTask(task: Task): boolean {
    const title = task.title.trim();
    if (title === '') return false;
    const existing = this.hasTask(task.id);
    this.applyTaskChange((tasks) => putTask(tasks, { ...task, title }));
    this.announce(existing ? TASK_UPDATED_TEXT : TASK_ADDED_TEXT);
    return true;
  }

  /** The task editor's Delete. */
  deleteTask(id: string): boolean {
    const task = this.state.tasks.find((entry) => entry.id === id);
    if (!task) return false;
    this.applyTaskChange((tasks) => withoutTask(tasks, id));
    this.announce(taskDeletedText(task.title));
    return true;
  }

  /** An event dropped onto the sidebar: a new task for today, without an undo step. */
  addTaskWithoutUndo(title: string): Task {
    // An event's title may be longer than a task's; the service refuses an
    // over-long title, which would lose the dropped event. Cut by code point so
    // no emoji is split.
    const task = createTask(Array.from(title).slice(0, TASK_TITLE_MAX).join(''), 'Today');
    this.applyTaskChange((tasks) => [...tasks, task], false);
    return task;
  }

  /** The event made from this task through "Schedule on calendar" was saved. */
  removeTaskWithoutUndo(id: string): void {
    if (!this.hasTask(id)) return;
    this.applyTaskChange((tasks) => withoutTask(tasks, id), false);
  }

  /**
   * The view has gone (or its transport is being replaced): import and poll
   * answers are ignored from now on and nothing more is read. Queued changes
   * are still sent and settled, so the stored list ends where the service does.
   */
  stop(): void {
    this.generation += 1;
    this.poller?.abort();
    this.poller = null;
    this.request = null;
  }

  /** Resolves when every queued change request has finished (for callers that must wait, and tests). */
  settled(): Promise<void> {
    return this.queue;
  }

  private setTasks(tasks: readonly Task[]): void {
    this.commit({ ...this.state, tasks });
  }

  private commit(next: TaskStoreState): void {
    const listChanged = next.tasks !== this.state.tasks;
    this.state = next;
    if (listChanged && this.storageKey !== null) writeTasks(this.storageKey, next.tasks);
    for (const listener of this.listeners) listener();
  }
}
