// The shell talks only to a calendar service that proves it runs for the same user. The
// default port is a meeting place anyone can take: another user's service on a shared
// machine, or a program waiting for passwords. Then the shell starts its own service on
// the next port and the page follows it; the one squatting the port never hears from it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { SERVICE, Shell, buildDir, makeProfile, shellBinary, signInThroughPage, waitFor } from './harness.mjs';

const PASSWORD = 'plum-Tree-42!';
const DEFAULT_PORT = Number(new URL(SERVICE).port);
const { publishableKey, version } = JSON.parse(
  readFileSync(new URL('../../plumdial.config.json', import.meta.url), 'utf8'),
);

// A profile whose runtime directory (where the service key lives) is its own, as each
// user's is: two profiles are two users as far as the proof goes.
function userProfile() {
  const profile = makeProfile();
  profile.env.XDG_RUNTIME_DIR = path.join(profile.dir, 'runtime');
  mkdirSync(profile.env.XDG_RUNTIME_DIR, { mode: 0o700 });
  return profile;
}

// A program on the default port that answers the health check the way the service used
// to, and writes down every request it gets.
function startImpostor() {
  const requests = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      requests.push({ method: request.method, url: request.url, body });
      response.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      response.end(JSON.stringify({ status: 'ok', service: 'plumdial', version, mail: 'outbox' }));
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(DEFAULT_PORT, '127.0.0.1', () =>
      resolve({ requests, stop: () => new Promise((r) => server.close(r)) }),
    );
  });
}

// A real service, run as the given profile's user, on the default port.
async function startService(profile) {
  const data = path.join(profile.dir, 'service-data');
  const child = spawn(
    path.join(buildDir, 'plumdial-service'),
    ['--listen', `127.0.0.1:${DEFAULT_PORT}`, '--data', data],
    {
      env: profile.env,
      stdio: ['ignore', 'ignore', 'pipe'],
    },
  );
  let log = '';
  child.stderr.on('data', (chunk) => (log += chunk));
  await waitFor(() => log.includes('plumdial-service listening on'), { what: 'the service to listen' });
  return {
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', resolve);
        child.kill('SIGTERM');
      }),
  };
}

async function signUp(origin, email) {
  const response = await fetch(`${origin}/auth/v1/signup`, {
    method: 'POST',
    headers: { apikey: publishableKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  assert.equal(response.status, 200, await response.text());
}

async function signInStatus(origin, email) {
  const response = await fetch(`${origin}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: publishableKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  return response.status;
}

// Stops a part once, whether the test gets there or the suite's cleanup does.
function once(stop) {
  let done;
  return () => (done ??= stop());
}

const pageOrigins = (shell) => shell.execute('return window.__PLUMDIAL_ORIGINS__');

const readProc = (pid, file) => {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return '';
  }
};

// The pid of the service a shell started for that origin: a plumdial-service listening
// there whose parent is the shell binary.
function shellsService(origin) {
  const listen = `--listen\0${new URL(origin).host}\0`;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    const command = readProc(pid, 'cmdline');
    if (!command.includes('plumdial-service\0') || !command.includes(listen)) continue;
    const parent = /^PPid:\s+(\d+)/m.exec(readProc(pid, 'status'))?.[1];
    if (parent && readProc(parent, 'cmdline').startsWith(`${shellBinary}\0`)) return Number(pid);
  }
  return null;
}

describe("the shell's own service", () => {
  const cleanups = [];
  after(async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
  });

  const squatters = [
    {
      name: 'a program pretending to be the service',
      start: () => startImpostor(),
      heardNothing: (squatter) =>
        assert.deepEqual(
          squatter.requests.filter((r) => !r.url.startsWith('/health?challenge=')),
          [],
          'only challenges reached the impostor',
        ),
    },
    {
      name: "another user's service",
      start: async () => {
        const otherUser = userProfile();
        const service = await startService(otherUser);
        return { stop: async () => (await service.stop(), otherUser.remove()) };
      },
      heardNothing: async (_squatter, email) =>
        assert.equal(await signInStatus(SERVICE, email), 400, "the account lives only in this user's service"),
    },
  ];

  for (const squatter of squatters) {
    test(`with ${squatter.name} on the default port, the user signs in to their own service`, async () => {
      const running = await squatter.start();
      const stopSquatter = once(() => running.stop());
      cleanups.push(stopSquatter);
      const profile = userProfile();
      cleanups.push(() => profile.remove());
      const shell = await Shell.start(profile);
      const stopShell = once(() => shell.stop());
      cleanups.push(stopShell);

      const origins = await pageOrigins(shell);
      assert.notEqual(origins.service, SERVICE);
      assert.match(origins.service, /^http:\/\/127\.0\.0\.1:\d+$/);
      assert.equal(origins.identity, origins.service, 'sign-in goes where the calendar is');

      const email = `own-${process.pid}-${Date.now()}@example.com`;
      await waitFor(() => fetch(`${origins.service}/health`).then((r) => r.ok), { what: "the shell's own service" });
      await signUp(origins.service, email);
      // Through the page: the policy lets it reach the new origin, and the password goes there.
      await signInThroughPage(shell, email, PASSWORD);
      await squatter.heardNothing(running, email);

      await stopShell();
      await stopSquatter();
    });
  }

  test('a service the shell started and someone killed is started again, and the page gets its feed', async () => {
    const profile = userProfile();
    cleanups.push(() => profile.remove());
    const shell = await Shell.start(profile);
    const stopShell = once(() => shell.stop());
    cleanups.push(stopShell);
    const { service: origin } = await pageOrigins(shell);
    const first = await waitFor(() => shellsService(origin), { what: 'the service the shell started' });
    const email = `restart-${process.pid}-${Date.now()}@example.com`;
    await waitFor(() => fetch(`${origin}/health`).then((r) => r.ok), { what: "the shell's own service" });
    await signUp(origin, email);
    await signInThroughPage(shell, email, PASSWORD);

    process.kill(first, 'SIGKILL');
    const second = await waitFor(
      () => {
        const pid = shellsService(origin);
        return pid !== first && pid;
      },
      { what: 'the shell to start its service again' },
    );
    assert.notEqual(second, first);
    await waitFor(
      () =>
        fetch(`${origin}/health`).then(
          (r) => r.ok,
          () => false,
        ),
      { what: 'the service to answer again' },
    );
    // A fresh start of the page: the session and the calendar come from the new service on
    // the same origin. The sidebar offers to connect a calendar only once a feed arrived
    // that lists none.
    await shell.execute('location.reload()');
    await waitFor(() => shell.execute("return document.body.innerText.includes('Add CalDAV account')"), {
      what: 'the feed of the restarted service',
    });
    assert.equal(await shell.execute("return document.querySelector('.service-lost') === null"), true);

    await stopShell();
    assert.equal(shellsService(origin), null, 'the shell stops what it started, and starts nothing after');
  });

  test("the user's own service already on the default port is used, not a second one", async () => {
    const profile = userProfile();
    cleanups.push(() => profile.remove());
    const service = await startService(profile);
    const stopService = once(() => service.stop());
    cleanups.push(stopService);
    const email = `reuse-${process.pid}-${Date.now()}@example.com`;
    await signUp(SERVICE, email);

    const shell = await Shell.start(profile);
    const stopShell = once(() => shell.stop());
    cleanups.push(stopShell);
    assert.deepEqual(await pageOrigins(shell), { service: SERVICE, identity: SERVICE });
    await signInThroughPage(shell, email, PASSWORD);
    const next = `http://127.0.0.1:${DEFAULT_PORT + 1}/health`;
    await assert.rejects(fetch(next), 'no second service was started');

    await stopShell();
    await stopService();
  });
});
