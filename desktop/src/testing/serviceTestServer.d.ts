export interface ServiceTestRequest {
  method: string;
  url: URL;
  authorization: string;
  contentType: string;
  /** The body as UTF-8 text. */
  text: string;
  byteLength: number;
  /** The body parsed as JSON; null when empty. */
  readonly json: unknown;
  /** False once the client gave up on the request. */
  readonly open: boolean;
  respond(status: number, body: unknown): void;
  /** Tears the connection down without an answer: the client sees a network failure. */
  drop(): void;
}

export interface ServiceTestServer {
  origin: string;
  received: ServiceTestRequest[];
  nextRequest(): Promise<ServiceTestRequest>;
  close(): Promise<void>;
}

export function startServiceServer(): Promise<ServiceTestServer>;
