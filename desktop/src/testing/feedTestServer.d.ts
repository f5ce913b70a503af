export interface ReceivedRequest {
  url: URL;
  authorization: string;
  readonly open: boolean;
  respond(status: number, body: unknown): void;
}

export interface FeedServer {
  origin: string;
  received: ReceivedRequest[];
  nextRequest(): Promise<ReceivedRequest>;
  close(): Promise<void>;
}

export function startFeedServer(): Promise<FeedServer>;
