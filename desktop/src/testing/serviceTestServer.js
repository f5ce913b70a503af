// A loopback HTTP server that stands in for the calendar service in the
// connection and import tests. Every request waits until the test answers it
// (or tears its connection down), so a test decides what the service says and
// when. It records each request's method, path, headers and body, answers the
// browser's CORS preflight itself (an upload through XMLHttpRequest asks
// first), and lets every answer be read cross-origin.
// Plain JavaScript so the web UI's type-check never needs Node's types.
import { createServer } from 'node:http';

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, DELETE',
  'Access-Control-Allow-Headers': 'authorization, content-type',
};

export async function startServiceServer() {
  const pending = [];
  const waiters = [];
  const received = [];
  const server = createServer((req, res) => {
    if (req.method === 'OPTIONS') {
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
          res.writeHead(status, { 'Content-Type': 'application/json', ...CORS });
          res.end(typeof body === 'string' ? body : JSON.stringify(body));
        },
        drop() {
          req.socket.destroy();
        },
      };
      received.push(request);
      const waiter = waiters.shift();
      if (waiter) waiter(request);
      else pending.push(request);
    });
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
