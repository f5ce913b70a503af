// The loopback server standing in for the calendar service in the connection and import tests. Every request
// waits until the test answers it (or tears its connection down); it answers the browser's CORS preflight itself
// and lets every answer be read cross-origin.
import { startLoopbackServer } from './loopbackServer.js';

export function startServiceServer() {
  return startLoopbackServer({ cors: true });
}
