import type { LoopbackRequest, LoopbackServer } from './loopbackServer';

export type ServiceTestRequest = LoopbackRequest;
export type ServiceTestServer = LoopbackServer<ServiceTestRequest>;

export function startServiceServer(): Promise<ServiceTestServer>;
