// A loopback HTTP server that stands in for the calendar service's feed
// endpoint in tests. Every request waits until the test answers it, so a test
// decides the order in which answers arrive (and can leave one unanswered).
// Plain JavaScript so the web UI's type-check never needs Node's types.
import { createServer } from 'node:http';

export async function startFeedServer() {
  const pending = [];
  const waiters = [];
  const received = [];
  const server = createServer((req, res) => {
    const request = {
      url: new URL(req.url ?? '/', 'http://loopback'),
      authorization: req.headers.authorization ?? '',
      /** False once the client gave up on the request (for example by aborting it). */
      get open() {
        return !res.destroyed && !res.writableEnded;
      },
      respond(status, body) {
        if (!request.open) return;
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(typeof body === 'string' ? body : JSON.stringify(body));
      },
    };
    received.push(request);
    const waiter = waiters.shift();
    if (waiter) waiter(request);
    else pending.push(request);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    received,
    nextRequest() {
      const request = pending.shift();
      return request ? Promise.resolve(request) : new Promise((resolve) => waiters.push(resolve));
    },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
