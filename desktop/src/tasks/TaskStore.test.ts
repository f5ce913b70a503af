// The store against a loopback server that keeps a task list, reached through
// the real service client with a stored session, so paths, headers and network
// failures are the platform's own.
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createIdentityClient, type IdentityClient } from '../account';
import { createServiceClient, type ServiceRequest } from '../lib';
import { storeSession } from '../testing';
import type { Task } from './model';
import { TaskStore } from './TaskStore';
import { startTaskServer, type TaskServer } from '../testing';
import {
  CHANGE_FAILED_RETRY_TEXT,
  CHANGE_FAILED_TEXT,
  IMPORT_FAILED_TEXT,
  TASK_ADDED_TEXT,
  TASK_UPDATED_TEXT,
  UNDONE_TEXT,
} from './texts';

const KEY = 'venna:tasks:ada@example.com';
const IDENTITY = { identityOrigin: 'http://127.0.0.1:9', publishableKey: 'sb_publishable_test' };
/** Nothing listens on the discard port: requests there fail as the network does. */
const UNREACHABLE_ORIGIN = 'http://127.0.0.1:9';

const milk: Task = { id: 'a', title: 'Buy milk', done: false, group: 'Today' };
const call: Task = { id: 'b', title: 'Call Ada', done: false, group: 'Upcoming' };

let server: TaskServer;
let auth: IdentityClient | null = null;

beforeEach(async () => {
  server = await startTaskServer();
});

afterEach(async () => {
  await server.close();
});

afterAll(async () => {
  await auth?.stopAutoRefresh();
});

function requestTo(origin: string): ServiceRequest {
  storeSession('token-tasks');
  auth ??= createIdentityClient(IDENTITY)!;
  return createServiceClient({ auth, origin });
}

function storeWith(stored: Task[] | string | null): { store: TaskStore; said: string[] } {
  if (stored !== null) localStorage.setItem(KEY, typeof stored === 'string' ? stored : JSON.stringify(stored));
  const said: string[] = [];
  const store = new TaskStore({ storageKey: KEY, announce: (text) => said.push(text) });
  return { store, said };
}

const posts = () => server.received.filter((request) => request.method === 'POST');
const titles = (store: TaskStore) => store.getState().tasks.map((task) => task.title);

describe('import', () => {
  it('sends the stored list for import and takes the service’s merged list', async () => {
    server.tasks = [call];
    const { store, said } = storeWith([milk]);
    store.start(requestTo(server.origin), 3);

    await vi.waitFor(() => expect(store.getState().tasks).toStrictEqual([call, milk]));
    const [sent] = server.received;
    expect(sent).toMatchObject({
      method: 'POST',
      path: '/api/tasks',
      refresh: '3',
      authorization: 'Bearer token-tasks',
    });
    expect(sent!.contentType).toBe('application/json');
    expect(sent!.body).toStrictEqual({ upserts: [milk], deletes: [], importing: true });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toStrictEqual([call, milk]);
    expect(said).toStrictEqual([]);
  });

  it('starts empty from a stored value that is not an array and imports nothing', async () => {
    server.tasks = [call];
    const { store } = storeWith('{"id":"a"}');
    expect(store.getState().tasks).toStrictEqual([]);
    store.start(requestTo(server.origin));
    await vi.waitFor(() => expect(store.getState().tasks).toStrictEqual([call]));
    expect(server.received[0]).toMatchObject({ refresh: '0', body: { upserts: [], deletes: [], importing: true } });
  });

  it('keeps the local list when the import fails, and retries the import at the next poll', async () => {
    server.hold();
    const { store, said } = storeWith([milk]);
    store.start(requestTo(server.origin));
    (await server.nextHeld()).respond(500, { error: 'Tasks are resting.' });
    await vi.waitFor(() => expect(said).toStrictEqual([IMPORT_FAILED_TEXT]));
    expect(store.getState().tasks).toStrictEqual([milk]);

    // A plain read now would answer a list without the local task and erase it.
    store.poll();
    const retry = await server.nextHeld();
    expect(retry).toMatchObject({ method: 'POST', body: { upserts: [milk], importing: true } });
    retry.answer();
    // Polls are skipped until the import's answer has arrived; then they read.
    await vi.waitFor(() => {
      store.poll();
      expect(server.received).toHaveLength(3);
    });
    expect(server.received.map((request) => request.method)).toStrictEqual(['POST', 'POST', 'GET']);
  });

  it('holds every change until the import has answered', async () => {
    server.hold();
    const { store } = storeWith([milk]);
    store.start(requestTo(server.origin));
    const importing = await server.nextHeld();
    store.toggleTask('a');
    expect(store.getState()).toMatchObject({ pending: 1, tasks: [{ ...milk, done: true }] });

    // The change is queued behind the import, so the service has seen only the import so far.
    expect(server.received).toHaveLength(1);
    importing.answer();
    const change = await server.nextHeld();
    expect(change.body).toStrictEqual({ upserts: [{ id: 'a', done: true }], deletes: [] });
    // The import's answer came while the change was pending: the list on screen stayed.
    expect(store.getState().tasks).toStrictEqual([{ ...milk, done: true }]);
    change.answer();
    await vi.waitFor(() => expect(store.getState().pending).toBe(0));
    expect(store.getState().tasks).toStrictEqual([{ ...milk, done: true }]);
  });
});

describe('changes', () => {
  async function connected(tasks: Task[]) {
    server.tasks = tasks;
    const harness = storeWith(tasks);
    harness.store.start(requestTo(server.origin));
    await vi.waitFor(() => expect(server.received).toHaveLength(1));
    await harness.store.settled();
    return harness;
  }

  it('sends two quick toggles in order, each with id and done only', async () => {
    const { store } = await connected([milk]);
    server.hold();
    store.toggleTask('a');
    store.toggleTask('a');
    expect(store.getState().pending).toBe(2);
    const first = await server.nextHeld();
    expect(first.body).toStrictEqual({ upserts: [{ id: 'a', done: true }], deletes: [] });
    expect(server.received).toHaveLength(2);
    first.answer();
    const second = await server.nextHeld();
    expect(second.body).toStrictEqual({ upserts: [{ id: 'a', done: false }], deletes: [] });
    second.answer();
    await store.settled();
    expect(store.getState()).toMatchObject({ pending: 0, tasks: [milk] });
  });

  it('rolls back a failed change and names the service’s sentence', async () => {
    const { store, said } = await connected([milk]);
    server.hold();
    store.saveTask({ ...milk, title: '  Buy oat milk  ' });
    expect(titles(store)).toStrictEqual(['Buy oat milk']);
    const change = await server.nextHeld();
    expect(change.body).toStrictEqual({ upserts: [{ id: 'a', title: 'Buy oat milk' }], deletes: [] });
    change.respond(409, { error: 'Someone else changed this task.' });
    await store.settled();
    expect(store.getState()).toMatchObject({ pending: 0, tasks: [milk] });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toStrictEqual([milk]);
    expect(said).toStrictEqual([TASK_UPDATED_TEXT, 'Someone else changed this task.']);
  });

  it('keeps a later change when an earlier one fails', async () => {
    const { store, said } = await connected([milk, call]);
    server.hold();
    store.toggleTask('a');
    store.toggleTask('b');
    (await server.nextHeld()).respond(500, {});
    await vi.waitFor(() => expect(said).toStrictEqual([CHANGE_FAILED_TEXT]));
    // The failed change is not rolled back over the later one still on its way.
    expect(store.getState().tasks.map((task) => task.done)).toStrictEqual([true, true]);
    expect(store.getState().pending).toBe(1);

    (await server.nextHeld()).answer();
    await store.settled();
    // The later change's answer is the service's list: only its toggle arrived.
    expect(store.getState().tasks).toStrictEqual([milk, { ...call, done: true }]);
  });

  it('sends an unchanged save as empty arrays', async () => {
    const { store, said } = await connected([milk]);
    store.saveTask({ ...milk });
    await store.settled();
    expect(posts().at(-1)!.body).toStrictEqual({ upserts: [], deletes: [] });
    expect(said).toStrictEqual([TASK_UPDATED_TEXT]);
  });

  it('ignores a save with a blank title, appends a new task and deletes with its title', async () => {
    const { store, said } = await connected([milk]);
    expect(store.saveTask({ ...call, title: '   ' })).toBe(false);
    expect(server.received).toHaveLength(1);

    expect(store.saveTask(call)).toBe(true);
    expect(store.deleteTask('a')).toBe(true);
    await store.settled();
    expect(
      posts()
        .slice(1)
        .map((request) => request.body),
    ).toStrictEqual([
      { upserts: [call], deletes: [] },
      { upserts: [], deletes: ['a'] },
    ]);
    expect(said).toStrictEqual([TASK_ADDED_TEXT, 'Buy milk deleted.']);
    expect(server.tasks).toStrictEqual([call]);
  });

  it('adds and removes tasks without undo steps for the drop and the scheduled event', async () => {
    const { store } = await connected([milk]);
    const added = store.addTaskWithoutUndo('Planning');
    expect(added).toMatchObject({ title: 'Planning', done: false, group: 'Today' });
    store.removeTaskWithoutUndo('a');
    await store.settled();
    expect(server.tasks).toStrictEqual([added]);
    expect(store.getState().canUndo).toBe(false);
    expect(store.undo()).toBe(false);
  });

  it('cuts a dropped event’s long title to what a task may hold, never inside a character', async () => {
    const { store } = await connected([]);
    const title = '🗓'.repeat(119) + 'Quarterly planning';
    const added = store.addTaskWithoutUndo(title);
    await store.settled();
    expect(Array.from(added.title)).toHaveLength(120);
    expect(added.title).toBe('🗓'.repeat(119) + 'Q');
    expect(server.tasks).toStrictEqual([added]);
  });
});

describe('undo', () => {
  it('goes back fifty steps; the oldest state is gone', () => {
    const { store, said } = storeWith([{ ...milk, title: 'step 0' }]);
    for (let step = 1; step <= 51; step += 1) store.saveTask({ ...milk, title: `step ${step}` });
    said.length = 0;

    const undone = Array.from({ length: 51 }, () => store.undo());
    expect(undone.filter(Boolean)).toHaveLength(50);
    expect(undone.at(-1)).toBe(false);
    expect(titles(store)).toStrictEqual(['step 1']);
    expect(store.getState().canUndo).toBe(false);
    expect(said).toStrictEqual(Array(50).fill(UNDONE_TEXT));
  });

  it('sends the difference to the restored list and records no step of its own', async () => {
    server.tasks = [milk];
    const { store } = storeWith([milk]);
    store.start(requestTo(server.origin));
    store.deleteTask('a');
    expect(store.undo()).toBe(true);
    await store.settled();
    expect(
      posts()
        .slice(1)
        .map((request) => request.body),
    ).toStrictEqual([
      { upserts: [], deletes: ['a'] },
      { upserts: [milk], deletes: [] },
    ]);
    expect(server.tasks).toStrictEqual([milk]);
    expect(store.undo()).toBe(false);
  });

  it('takes back the hand-made task and keeps the task made from a dropped event since', async () => {
    server.tasks = [];
    const { store, said } = storeWith([]);
    store.start(requestTo(server.origin));
    store.saveTask(call);
    const fromEvent = store.addTaskWithoutUndo('Quarterly planning');
    expect(store.undo()).toBe(true);
    await store.settled();

    expect(posts().at(-1)!.body).toStrictEqual({ upserts: [], deletes: ['b'] });
    expect(server.tasks).toStrictEqual([fromEvent]);
    expect(store.getState().tasks).toStrictEqual([fromEvent]);
    expect(said).toStrictEqual([TASK_ADDED_TEXT, UNDONE_TEXT]);
    // The drop recorded no step: nothing is left to undo.
    expect(store.undo()).toBe(false);
  });

  it('brings a task deleted by hand back without touching one scheduled away since', async () => {
    server.tasks = [milk, call];
    const { store } = storeWith([milk, call]);
    store.start(requestTo(server.origin));
    store.deleteTask('a');
    store.removeTaskWithoutUndo('b');
    expect(store.undo()).toBe(true);
    await store.settled();
    expect(posts().at(-1)!.body).toStrictEqual({ upserts: [milk], deletes: [] });
    expect(server.tasks).toStrictEqual([milk]);
  });
});

describe('poll', () => {
  /** A poll is skipped while a read is out, so a new read proves the previous answer was handled. */
  async function afterReadHandled(store: TaskStore) {
    const count = server.received.length;
    await vi.waitFor(() => {
      store.poll();
      expect(server.received.length).toBeGreaterThan(count);
    });
  }

  async function synced(tasks: Task[]) {
    server.tasks = tasks;
    const harness = storeWith(tasks);
    harness.store.start(requestTo(server.origin), 7);
    await vi.waitFor(() => expect(server.received).toHaveLength(1));
    await vi.waitFor(() => expect(harness.store.getState().tasks).toStrictEqual(server.tasks));
    return harness;
  }

  it('takes the service’s list, reading with the refresh key', async () => {
    const { store } = await synced([milk]);
    server.tasks = [milk, call];
    store.poll();
    await vi.waitFor(() => expect(store.getState().tasks).toStrictEqual([milk, call]));
    expect(server.received.at(-1)).toMatchObject({ method: 'GET', path: '/api/tasks', refresh: '7', body: null });
  });

  it('does not read while a change is pending', async () => {
    const { store } = await synced([milk]);
    server.hold();
    store.toggleTask('a');
    const change = await server.nextHeld();
    store.poll();
    change.answer();
    await store.settled();
    expect(server.received.map((request) => request.method)).toStrictEqual(['POST', 'POST']);
  });

  it('drops an answer that is older than a local change', async () => {
    const { store } = await synced([milk]);
    server.hold();
    store.poll();
    const read = await server.nextHeld();
    store.toggleTask('a');
    const change = await server.nextHeld();
    change.answer();
    await store.settled();
    expect(read.method).toBe('GET');
    read.respond(200, { tasks: [milk] });
    await afterReadHandled(store);
    expect(store.getState().tasks).toStrictEqual([{ ...milk, done: true }]);
  });

  it('fails silently and keeps the list', async () => {
    const { store, said } = await synced([milk]);
    server.hold();
    store.poll();
    (await server.nextHeld()).respond(500, { error: 'Down for a moment.' });
    await afterReadHandled(store);
    expect(store.getState().tasks).toStrictEqual([milk]);
    expect(said).toStrictEqual([]);
  });
});

describe('failure texts of a change', () => {
  function responding(response: () => Promise<Response>): ServiceRequest {
    let calls = 0;
    // The first call is the import, which succeeds; the change gets the answer under test.
    return () => {
      calls += 1;
      return calls === 1 ? Promise.resolve(new Response(JSON.stringify({ tasks: [milk] }))) : response();
    };
  }

  it.each([
    {
      name: 'the service’s sentence',
      request: () => responding(async () => new Response(JSON.stringify({ error: 'Slow down.' }), { status: 429 })),
      text: 'Slow down.',
    },
    {
      name: 'the fallback for a refusal without one',
      request: () => responding(async () => new Response(JSON.stringify({ error: '' }), { status: 404 })),
      text: CHANGE_FAILED_TEXT,
    },
    {
      name: 'the retry text for a failure without words',
      request: () => responding(() => Promise.reject(new Error(''))),
      text: CHANGE_FAILED_RETRY_TEXT,
    },
    {
      name: 'the network’s own words',
      request: () => requestTo(UNREACHABLE_ORIGIN),
      text: 'fetch failed',
    },
  ])('$name', async ({ request, text }) => {
    const { store, said } = storeWith([milk]);
    store.start(request());
    store.toggleTask('a');
    await store.settled();
    expect(said.at(-1)).toBe(text);
    expect(store.getState()).toMatchObject({ pending: 0, tasks: [milk] });
  });

  it('a success answer that is not JSON fails with the parser’s message', async () => {
    const { store, said } = storeWith([milk]);
    store.start(responding(async () => new Response('<html>', { status: 200 })));
    store.toggleTask('a');
    await store.settled();
    expect(said.at(-1)).toMatch(/JSON/);
    expect(store.getState().tasks).toStrictEqual([milk]);
  });
});
