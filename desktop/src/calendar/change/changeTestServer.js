// A loopback HTTP server that answers change requests with scripted replies,
// so tests drive the real fetch and Response path. It records each request's
// method, path, headers and body. Plain JavaScript so the web UI's type-check
// never needs Node's types.
import { createServer } from 'node:http';

export async function startChangeServer() {
  const received = [];
  const replies = [];
  const server = createServer((req, res) => {
    let text = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => {
      text += chunk;
    });
    req.on('end', () => {
      received.push({
        method: req.method ?? '',
        path: req.url ?? '',
        contentType: req.headers['content-type'] ?? '',
        body: text ? JSON.parse(text) : null,
      });
      const reply = replies.shift() ?? { status: 200, body: {} };
      if (reply.drop) {
        // Tear the connection down without an answer: the client sees a network failure.
        req.socket.destroy();
        return;
      }
      res.writeHead(reply.status, { 'Content-Type': 'application/json' });
      res.end(typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    received,
    reply(status, body) {
      replies.push({ status, body });
    },
    dropNext() {
      replies.push({ drop: true });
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
