// Shared infrastructure: the authenticated client of the local service and the tolerant local storage.
export {
  createServiceClient,
  createServiceUpload,
  NOT_CONFIGURED_MESSAGE,
  type ServiceRequest,
  type ServiceUpload,
  SESSION_EXPIRED_MESSAGE,
  UPLOAD_NETWORK_FAILURE,
} from './serviceClient';
export { readStored, removeFeedSnapshots, writeStored } from './storage';
export { createChunkLoader, type ChunkLoader, type ChunkRequest } from './chunkLoader';
