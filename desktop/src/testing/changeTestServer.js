// A loopback HTTP server that answers change requests with scripted replies,
// so tests drive the real fetch and Response path. It records each request's
// method, path, headers and body. Plain JavaScript so the web UI's type-check
// never needs Node's types.
import { createServer } from 'node:http';

/** The calendar service's sentence for a change that names an outdated version. */
export const CHANGED_ELSEWHERE =
  'This event was changed elsewhere. Reload your calendar to see the latest version, then make your change again.';

export async function startChangeServer() {
  const received = [];
  const replies = [];
  // Versions per event id while the server keeps versions (see `keepVersions`).
  let versions = null;
  let created = 0;

  /** Answers a change the way the calendar service does: versions counted per event, outdated etags refused. */
  function versionedAnswer(body) {
    const tag = (id) => `"${versions.get(id)}"`;
    if (body.action === 'create') {
      created += 1;
      const id = `created-${created}`;
      versions.set(id, 1);
      return { status: 200, body: { eventId: id, etag: tag(id) } };
    }
    if (!versions.has(body.eventId)) return { status: 404, body: { error: 'This event no longer exists.' } };
    if (body.etag !== undefined && body.etag !== tag(body.eventId))
      return { status: 409, body: { error: CHANGED_ELSEWHERE } };
    if (body.action === 'delete') {
      versions.delete(body.eventId);
      return { status: 200, body: {} };
    }
    versions.set(body.eventId, versions.get(body.eventId) + 1);
    return { status: 200, body: { eventId: body.eventId, etag: tag(body.eventId) } };
  }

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
      const body = received.at(-1).body;
      const reply = replies.shift() ?? (versions && body?.action ? versionedAnswer(body) : { status: 200, body: {} });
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
    keepVersions(initial) {
      versions = new Map(Object.entries(initial));
    },
    changeElsewhere(eventId) {
      versions.set(eventId, versions.get(eventId) + 1);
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
