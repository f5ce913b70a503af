// A signed-in user's launch of the real app (run through bench/startup_week.sh, under Xvfb
// with a private D-Bus session):
//   1. the shared data set is imported into the user's local service store;
//   2. a first launch, driven by WebKitWebDriver, signs the user in and waits until the
//      week's feed is drawn and saved as the snapshot; the app is then quit politely, so
//      the page's storage is written out;
//   3. RUNS second launches of build/plumdial, each timed from exec to the page's
//      "Plumdial week drawn <first day> <events> <ms>" console line (written on the frame
//      after the calendar view committed a week with events, read through the shell's
//      console output; <ms> is the page's own share, counted from its start);
//   4. after the last one, IDLE_SECONDS later, the PSS of every process of the app.
// SMAPS_OUT=DIR keeps each process's /proc smaps from that moment, to see where its memory is,
// and the app's output of that launch (with JSC_logGC=1, the script heap at each collection).
// PERF_OUT=FILE runs the last launch under `perf record -g` (all its processes) into FILE.
// Prints a table: median and spread of exec → week drawn, and the PSS by process.
import { spawn, execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Shell, freePort, makeProfile, signInThroughPage, waitFor } from '../e2e/shell/harness.mjs';
import { descendants, memoryKiB, processName } from './process_memory.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const build = path.resolve(root, process.env.PLUMDIAL_BUILD_DIR || 'build');
const binary = path.join(build, 'plumdial');
const serviceBinary = path.join(build, 'plumdial-service');
const generator = process.env.PLUMDIAL_DATASET_SCRIPT || path.resolve(root, 'bench/gen_dataset.py');
const runs = Number(process.env.RUNS || 7);
const idleSeconds = Number(process.env.IDLE_SECONDS || 10);
const EMAIL = 'week-bench@example.com';
const PASSWORD = 'plum-Week-42!';
const { publishableKey } = JSON.parse(readFileSync(path.join(root, 'plumdial.config.json'), 'utf8'));

// The user's account and calendar, made in the store the app's own service will open.
async function prepareStore(env, dataset) {
  const data = path.join(env.XDG_DATA_HOME, 'plumdial');
  const port = await freePort();
  const service = spawn(serviceBinary, ['--listen', `127.0.0.1:${port}`, '--data', data], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  service.stderr.on('data', (d) => (log += d));
  const origin = `http://127.0.0.1:${port}`;
  try {
    await waitFor(() => log.includes('listening on'), { what: 'the service to listen' });
    const response = await fetch(`${origin}/auth/v1/signup`, {
      method: 'POST',
      headers: { apikey: publishableKey, 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: EMAIL, password: PASSWORD }),
    });
    if (!response.ok) throw new Error(`sign-up failed: ${response.status} ${await response.text()}`);
  } finally {
    service.kill('SIGTERM');
    await new Promise((r) => (service.exitCode !== null ? r() : service.once('exit', r)));
  }
  const report = execFileSync(
    serviceBinary,
    ['import', '--user', EMAIL, '--data', data, path.join(dataset, 'calendar.ics')],
    {
      env,
      encoding: 'utf8',
    },
  );
  return report.split('\n')[0];
}

// Steps a week forward and back SWITCHES times with the trackpad's sideways swipe, each
// timed in the page from the wheel event to the frame after the view committed the other
// week: how fast the engine runs the view's code once it is warm.
const SWITCH_SCRIPT = `
  const [count] = args;
  const main = document.querySelector('.calendar-main');
  const lastDay = () => performance.getEntriesByName('calendar-view-drawn').at(-1)?.detail.firstDay;
  const times = [];
  for (let i = 0; i < count; i++) {
    // More than the swipe detector's pause between steps, so each one counts.
    await new Promise((resolve) => setTimeout(resolve, 350));
    const before = lastDay();
    const started = performance.now();
    main.dispatchEvent(new WheelEvent('wheel', { deltaX: i % 2 ? -120 : 120, bubbles: true, cancelable: true }));
    await new Promise((resolve, reject) => {
      const deadline = started + 10000;
      const poll = () => {
        if (lastDay() !== before) resolve();
        else if (performance.now() > deadline) reject(new Error('the week did not change'));
        else requestAnimationFrame(poll);
      };
      poll();
    });
    times.push(performance.now() - started);
  }
  return times;`;

// Signs in through the page and waits until the week is drawn from the service's feed and
// kept as the snapshot; then times the week switches. Answers the week's first day, event
// count and the switch times.
async function firstLaunch(profile) {
  const shell = await Shell.start(profile);
  try {
    await signInThroughPage(shell, EMAIL, PASSWORD);
    const drawn = await waitFor(
      () =>
        shell.execute(`const mark = performance.getEntriesByName('calendar-view-drawn').at(-1);
          return mark && mark.detail.events > 0 ? mark.detail : null;`),
      { timeout: 60000, what: "the week with the user's events" },
    );
    await waitFor(
      () => shell.execute("return Object.keys(localStorage).some((key) => key.startsWith('venna:calendar:v1:'))"),
      { timeout: 30000, what: 'the snapshot to be saved' },
    );
    const switches = await shell.call(SWITCH_SCRIPT, [Number(process.env.SWITCHES || 20)]);
    if (switches.error) throw new Error(`week switches: ${switches.error}`);
    return { ...drawn, switches: switches.value };
  } finally {
    // Ending the session closes the view, which quits the app the polite way.
    await shell.stop();
  }
}

async function secondLaunch(env, output, measureMemory) {
  const fd = openSync(output, 'w');
  const profiled = measureMemory && process.env.PERF_OUT;
  const command = profiled
    ? ['perf', 'record', '-q', '-F', '1999', '-g', '-o', process.env.PERF_OUT, '--', binary]
    : [binary];
  const started = performance.now();
  const app = spawn(command[0], command.slice(1), { env, stdio: ['ignore', fd, fd] });
  closeSync(fd);
  const line = await new Promise((resolve, reject) => {
    const deadline = setTimeout(
      () => reject(new Error(`no week drawn within 60 s: ${readFileSync(output, 'utf8')}`)),
      60000,
    );
    const poll = setInterval(() => {
      // A build from before the page reported its share writes the line without it.
      const found = /Plumdial week drawn (\S+) (\d+)(?: (\d+))?\n/.exec(readFileSync(output, 'utf8'));
      if (found) {
        const elapsed = performance.now() - started;
        clearInterval(poll);
        clearTimeout(deadline);
        resolve({ ms: elapsed, firstDay: found[1], events: Number(found[2]), pageMs: found[3] && Number(found[3]) });
      }
    }, 2);
    app.on('exit', (code) => {
      clearInterval(poll);
      clearTimeout(deadline);
      reject(new Error(`the app exited early (${code}): ${readFileSync(output, 'utf8')}`));
    });
  });
  let memory = null;
  if (measureMemory) {
    await new Promise((r) => setTimeout(r, idleSeconds * 1000));
    memory = descendants(app.pid)
      .map((pid) => ({ pid, name: processName(pid), ...memoryKiB(pid) }))
      .filter((p) => p.name !== 'perf');
    if (process.env.SMAPS_OUT) {
      mkdirSync(process.env.SMAPS_OUT, { recursive: true });
      for (const p of memory)
        writeFileSync(
          path.join(process.env.SMAPS_OUT, `${p.name}-${p.pid}.smaps`),
          readFileSync(`/proc/${p.pid}/smaps`),
        );
      writeFileSync(path.join(process.env.SMAPS_OUT, 'output.txt'), readFileSync(output));
    }
  }
  app.removeAllListeners('exit');
  app.kill('SIGTERM');
  await new Promise((r) => (app.exitCode !== null ? r() : app.once('exit', r)));
  return { ...line, memory };
}

const profile = makeProfile();
// The renderer is the shell's own choice unless the caller set it.
if (process.env.WEBKIT_DISABLE_DMABUF_RENDERER === undefined) delete profile.env.WEBKIT_DISABLE_DMABUF_RENDERER;
// A runtime directory of its own: a service of another user of this machine (or another
// bench) on the default port can't prove itself to this app and is passed over.
profile.env.XDG_RUNTIME_DIR = path.join(profile.dir, 'runtime');
mkdirSync(profile.env.XDG_RUNTIME_DIR, { mode: 0o700 });
try {
  const dataset = path.join(profile.dir, 'dataset');
  execFileSync('/usr/bin/python3', [generator, '--out', dataset], { stdio: 'ignore' });
  const imported = await prepareStore(profile.env, dataset);
  const first = await firstLaunch(profile);
  console.log(`data set: ${imported}; first launch drew ${first.events} events from ${first.firstDay}`);

  const env = { ...profile.env, PLUMDIAL_CONSOLE_TO_STDOUT: '1' };
  const output = path.join(profile.dir, 'output.txt');
  const times = [];
  const pageTimes = [];
  let memory;
  for (let i = 0; i < runs; i++) {
    const result = await secondLaunch(env, output, i === runs - 1);
    if (result.firstDay !== first.firstDay)
      throw new Error(`run ${i + 1} drew ${result.firstDay}, not the week the first launch drew (${first.firstDay})`);
    times.push(result.ms);
    if (result.pageMs !== undefined) pageTimes.push(result.pageMs);
    memory = result.memory ?? memory;
    console.log(
      `run ${i + 1}: exec → week drawn (${result.events} events) ${result.ms.toFixed(0)} ms, of which the page ${result.pageMs ?? '?'} ms`,
    );
  }
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  const dmabuf =
    env.WEBKIT_DISABLE_DMABUF_RENDERER === undefined
      ? "shell's choice"
      : `WEBKIT_DISABLE_DMABUF_RENDERER=${env.WEBKIT_DISABLE_DMABUF_RENDERER}`;
  console.log(`\nsigned-in second launch, ${runs} runs, ${os.cpus().length} CPUs, renderer: ${dmabuf}`);
  console.log('| figure | value |');
  console.log('|---|---|');
  console.log(`| exec → week drawn, median | ${median.toFixed(0)} ms |`);
  console.log(`| exec → week drawn, min … max | ${sorted[0].toFixed(0)} … ${sorted.at(-1).toFixed(0)} ms |`);
  const pages = [...pageTimes].sort((a, b) => a - b);
  if (pages.length)
    console.log(`| of which the page (its start → week drawn), median | ${pages[Math.floor(pages.length / 2)]} ms |`);
  const switches = [...first.switches].sort((a, b) => a - b);
  const lastHalf = first.switches.slice(first.switches.length / 2).sort((a, b) => a - b);
  console.log(
    `| week switch, median of ${switches.length} (first launch) | ${switches[Math.floor(switches.length / 2)].toFixed(1)} ms |`,
  );
  console.log(
    `| week switch, median of the last ${lastHalf.length} (warm) | ${lastHalf[Math.floor(lastHalf.length / 2)].toFixed(1)} ms |`,
  );
  const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
  const byName = new Map();
  for (const p of memory) {
    const sum = byName.get(p.name) || { pss: 0, uss: 0 };
    byName.set(p.name, { pss: sum.pss + p.pss, uss: sum.uss + p.uss });
  }
  for (const [name, { pss, uss }] of [...byName].sort((a, b) => b[1].pss - a[1].pss))
    if (pss > 0) console.log(`| PSS (private) ${name}, ${idleSeconds} s after drawn | ${mib(pss)} (${mib(uss)}) |`);
  const total = memory.reduce((sum, p) => sum + p.pss, 0);
  const privateTotal = memory.reduce((sum, p) => sum + p.uss, 0);
  console.log(`| total PSS (private), ${idleSeconds} s after drawn | ${mib(total)} (${mib(privateTotal)}) |`);
} finally {
  profile.remove();
}
