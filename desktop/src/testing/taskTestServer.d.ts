import type { Task, TaskChange } from '../tasks';
import type { LoopbackRequest } from './loopbackServer';

export interface TaskServerRequest extends LoopbackRequest {
  /** The path without the query. */
  path: string;
  /** The `refresh` query member, or null when absent. */
  refresh: string | null;
  body: TaskChange | null;
  /** Answers as the service would: a POST applies its change, both answer the list. */
  answer(): void;
}

export interface TaskServer {
  origin: string;
  received: TaskServerRequest[];
  tasks: Task[];
  hold(): void;
  nextHeld(): Promise<TaskServerRequest>;
  release(): void;
  close(): Promise<void>;
}

export function startTaskServer(initial?: Task[]): Promise<TaskServer>;
