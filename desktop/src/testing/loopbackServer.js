// The one scripted loopback HTTP server the tests stand a service up with. It reads each request whole, records
// it, and hands it to the test's `handle`; a request `handle` does not take waits, already recorded, until the test
// asks for it with `nextRequest()`, so a test decides what the service says and when (or leaves it unanswered).
// The health, feed, task, service and change stand-ins beside it are configurations of it.
// Plain JavaScript so the web UI's type-check never needs Node's types.
import { createServer } from 'node:http';

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, DELETE',
  'Access-Control-Allow-Headers': 'authorization, content-type',
};

export async function startLoopbackServer({ cors = false, describe, handle } = {}) {
  const pending = [];
  const waiters = [];
  const received = [];
  const server = createServer((req, res) => {
    if (cors && req.method === 'OPTIONS') {
      // The browser's preflight (an upload through XMLHttpRequest asks first) is the server's own business.
      res.writeHead(204, CORS);
      res.end();
      return;
    }
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const bytes = Buffer.concat(chunks);
      const text = bytes.toString('utf8');
      const request = {
        method: req.method ?? '',
        target: req.url ?? '',
        url: new URL(req.url ?? '/', 'http://loopback'),
        authorization: req.headers.authorization ?? '',
        contentType: req.headers['content-type'] ?? '',
        text,
        byteLength: bytes.length,
        get json() {
          return text ? JSON.parse(text) : null;
        },
        get open() {
          return !res.destroyed && !res.writableEnded;
        },
        respond(status, body) {
          if (!request.open) return;
          res.writeHead(status, { 'Content-Type': 'application/json', ...(cors ? CORS : {}) });
          res.end(typeof body === 'string' ? body : JSON.stringify(body));
        },
        drop() {
          req.socket.destroy();
        },
      };
      if (describe) Object.assign(request, describe(request));
      received.push(request);
      if (handle?.(request)) return;
      const waiter = waiters.shift();
      if (waiter) waiter(request);
      else pending.push(request);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    received,
    nextRequest() {
      const request = pending.shift();
      return request ? Promise.resolve(request) : new Promise((resolve) => waiters.push(resolve));
    },
    takeWaiting() {
      return pending.splice(0);
    },
    request(path, init) {
      return fetch(new URL(path, origin).href, init);
    },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
