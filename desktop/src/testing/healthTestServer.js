// The loopback server answering GET <prefix>/health the way a service would, for tests of the health reader:
// each path prefix names one answer, so one server covers every case.
import { startLoopbackServer } from './loopbackServer.js';

export async function startHealthServer(answers) {
  const server = await startLoopbackServer({
    handle(request) {
      const [, prefix] = /^(\/[^/]+)\//.exec(request.target) ?? [];
      const answer = answers[prefix ?? ''];
      if (answer === 'silent') return true; // holds the request open and never answers
      const { status, body } = answer ?? { status: 404, body: '{}' };
      request.respond(status, body);
      return true;
    },
  });
  return {
    origin: server.origin,
    get asked() {
      return server.received.map((request) => `${request.method} ${request.target}`);
    },
    close: server.close,
  };
}
