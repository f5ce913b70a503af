import type { LoopbackRequest, LoopbackServer } from './loopbackServer';

export type ReceivedRequest = LoopbackRequest;
export type FeedServer = LoopbackServer<ReceivedRequest>;

export function startFeedServer(): Promise<FeedServer>;
