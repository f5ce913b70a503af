import type { LoopbackRequest } from './loopbackServer';

export interface ReceivedChange extends LoopbackRequest {
  /** The request target: path and query. */
  path: string;
  /** The body parsed as JSON; null when empty. */
  body: unknown;
}

export interface ChangeServer {
  origin: string;
  received: ReceivedChange[];
  /** Queues the answer to the next request; without one the server answers 200 with {}. */
  reply(status: number, body: unknown): void;
  /** The next request's connection is closed without an answer. */
  dropNext(): void;
  /**
   * From now on, requests without a queued reply are answered like the calendar
   * service: each event id has a version (etag `"<n>"`), an update or delete
   * naming an outdated etag gets 409 with CHANGED_ELSEWHERE, an accepted change
   * answers the event's id and new etag, and a create makes `created-<n>`.
   */
  keepVersions(initial: Record<string, number>): void;
  /** Someone else changed the event: its version goes up. */
  changeElsewhere(eventId: string): void;
  /** Plain fetch against the server, shaped like the service client's request. */
  request(path: string, init?: RequestInit): Promise<Response>;
  close(): Promise<void>;
}

export const CHANGED_ELSEWHERE: string;

export function startChangeServer(): Promise<ChangeServer>;
