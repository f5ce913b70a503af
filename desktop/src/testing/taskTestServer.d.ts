import type { Task, TaskChange } from '../tasks';

export interface TaskServerRequest {
  method: string;
  path: string;
  /** The `refresh` query member, or null when absent. */
  refresh: string | null;
  authorization: string;
  contentType: string;
  body: TaskChange | null;
  respond(status: number, body: unknown): void;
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
