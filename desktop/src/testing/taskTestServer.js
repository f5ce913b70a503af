// A loopback HTTP server that keeps a task list the way the calendar service's
// task endpoint does, for tests. It answers at once, unless the test holds it:
// then requests wait (already recorded) until the test answers each one, so a
// test decides when and how each answer arrives.
// Plain JavaScript so the web UI's type-check never needs Node's types.
import { createServer } from 'node:http';

const MEMBERS = ['title', 'done', 'group'];

function applyChange(tasks, change) {
  const next = tasks.map((task) => ({ ...task }));
  for (const upsert of change.upserts ?? []) {
    const existing = next.find((task) => task.id === upsert.id);
    if (existing) {
      for (const member of MEMBERS) if (member in upsert) existing[member] = upsert[member];
    } else {
      next.push({ id: upsert.id, title: upsert.title, done: upsert.done, group: upsert.group });
    }
  }
  const deletes = new Set(change.deletes ?? []);
  return next.filter((task) => !deletes.has(task.id));
}

export async function startTaskServer(initial = []) {
  const state = { tasks: initial.map((task) => ({ ...task })) };
  const received = [];
  const held = [];
  const waiters = [];
  let holding = false;

  const server = createServer((req, res) => {
    let text = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => (text += chunk));
    req.on('end', () => {
      const url = new URL(req.url ?? '/', 'http://loopback');
      const request = {
        method: req.method,
        path: url.pathname,
        refresh: url.searchParams.get('refresh'),
        authorization: req.headers.authorization ?? '',
        contentType: req.headers['content-type'] ?? '',
        body: text === '' ? null : JSON.parse(text),
        respond(status, body) {
          if (res.writableEnded || res.destroyed) return;
          res.writeHead(status, { 'Content-Type': 'application/json' });
          res.end(typeof body === 'string' ? body : JSON.stringify(body));
        },
        /** Answers as the service would: a POST applies its change, both answer the list. */
        answer() {
          if (request.method === 'POST') state.tasks = applyChange(state.tasks, request.body);
          request.respond(200, { tasks: state.tasks });
        },
      };
      received.push(request);
      if (!holding) return request.answer();
      const waiter = waiters.shift();
      if (waiter) waiter(request);
      else held.push(request);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    received,
    get tasks() {
      return state.tasks;
    },
    set tasks(tasks) {
      state.tasks = tasks;
    },
    hold() {
      holding = true;
    },
    nextHeld() {
      const request = held.shift();
      return request ? Promise.resolve(request) : new Promise((resolve) => waiters.push(resolve));
    },
    /** Stops holding and answers every request still waiting, in arrival order. */
    release() {
      holding = false;
      for (const request of held.splice(0)) request.answer();
    },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
