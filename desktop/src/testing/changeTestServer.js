// The loopback server answering change requests with scripted replies, so tests drive the real fetch and
// Response path. Each request is recorded with its target as `path` and its parsed body.
import { startLoopbackServer } from './loopbackServer.js';

/** The calendar service's sentence for a change that names an outdated version. */
export const CHANGED_ELSEWHERE =
  'This event was changed elsewhere. Reload your calendar to see the latest version, then make your change again.';

export async function startChangeServer() {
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

  const server = await startLoopbackServer({
    describe: (request) => ({ path: request.target, body: request.text ? JSON.parse(request.text) : null }),
    handle(request) {
      const body = request.body;
      const reply = replies.shift() ?? (versions && body?.action ? versionedAnswer(body) : { status: 200, body: {} });
      if (reply.drop) {
        // Tear the connection down without an answer: the client sees a network failure.
        request.drop();
      } else {
        request.respond(reply.status, reply.body);
      }
      return true;
    },
  });
  return {
    origin: server.origin,
    received: server.received,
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
    request: server.request,
    close: server.close,
  };
}
