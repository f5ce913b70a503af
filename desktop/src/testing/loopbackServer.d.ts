export interface LoopbackRequest {
  method: string;
  /** The request target as sent: path and query. */
  target: string;
  url: URL;
  authorization: string;
  contentType: string;
  /** The body as UTF-8 text. */
  text: string;
  byteLength: number;
  /** The body parsed as JSON; null when empty. */
  readonly json: unknown;
  /** False once the client gave up on the request (for example by aborting it). */
  readonly open: boolean;
  respond(status: number, body: unknown): void;
  /** Tears the connection down without an answer: the client sees a network failure. */
  drop(): void;
}

export interface LoopbackOptions<R> {
  /** Answers the browser's CORS preflight and lets every answer be read cross-origin. */
  cors?: boolean;
  /** Members added to each recorded request, before `handle` sees it. */
  describe?(request: R): Partial<R>;
  /** True when it took the request (answered it, or holds it open on purpose); else it waits for `nextRequest`. */
  handle?(request: R): boolean | undefined;
}

export interface LoopbackServer<R> {
  origin: string;
  received: R[];
  nextRequest(): Promise<R>;
  /** The requests still waiting for the test, in arrival order; they no longer wait afterwards. */
  takeWaiting(): R[];
  /** Plain fetch against the server, shaped like the service client's request. */
  request(path: string, init?: RequestInit): Promise<Response>;
  close(): Promise<void>;
}

export function startLoopbackServer<R extends LoopbackRequest = LoopbackRequest>(
  options?: LoopbackOptions<R>,
): Promise<LoopbackServer<R>>;
