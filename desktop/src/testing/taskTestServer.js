// The loopback server keeping a task list the way the calendar service's task endpoint does. It answers at once,
// unless the test holds it: then requests wait (already recorded) until the test answers each one, so a test
// decides when and how each answer arrives.
import { startLoopbackServer } from './loopbackServer.js';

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
  let holding = false;
  const server = await startLoopbackServer({
    describe: (request) => ({
      path: request.url.pathname,
      refresh: request.url.searchParams.get('refresh'),
      body: request.text === '' ? null : JSON.parse(request.text),
      /** Answers as the service would: a POST applies its change, both answer the list. */
      answer() {
        if (request.method === 'POST') state.tasks = applyChange(state.tasks, request.body);
        request.respond(200, { tasks: state.tasks });
      },
    }),
    handle(request) {
      if (holding) return false;
      request.answer();
      return true;
    },
  });
  return {
    origin: server.origin,
    received: server.received,
    get tasks() {
      return state.tasks;
    },
    set tasks(tasks) {
      state.tasks = tasks;
    },
    hold() {
      holding = true;
    },
    nextHeld: server.nextRequest,
    /** Stops holding and answers every request still waiting, in arrival order. */
    release() {
      holding = false;
      for (const request of server.takeWaiting()) request.answer();
    },
    close: server.close,
  };
}
