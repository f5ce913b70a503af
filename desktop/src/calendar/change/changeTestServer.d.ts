export interface ReceivedChange {
  method: string;
  path: string;
  contentType: string;
  body: unknown;
}

export interface ChangeServer {
  origin: string;
  received: ReceivedChange[];
  /** Queues the answer to the next request; without one the server answers 200 with {}. */
  reply(status: number, body: unknown): void;
  /** The next request's connection is closed without an answer. */
  dropNext(): void;
  /** Plain fetch against the server, shaped like the service client's request. */
  request(path: string, init?: RequestInit): Promise<Response>;
  close(): Promise<void>;
}

export function startChangeServer(): Promise<ChangeServer>;
