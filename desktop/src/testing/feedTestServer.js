// The loopback server standing in for the calendar service's feed endpoint. Every request waits until the test
// answers it, so a test decides the order in which answers arrive (and can leave one unanswered).
import { startLoopbackServer } from './loopbackServer.js';

export function startFeedServer() {
  return startLoopbackServer();
}
