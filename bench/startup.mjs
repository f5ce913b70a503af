// Start-up and memory figures of the real app, under Xvfb with a private D-Bus session
// (run through bench/startup.sh). Prints:
//   - the median over 5 runs of the time from exec of build/plumdial to the web UI's first paint
//     (the page writes "Plumdial first paint" to its console once it has painted);
//   - the total PSS of all the app's processes (shell, WebKit web and network processes,
//     local service) after 10 s idle with the window shown.
import { spawn } from 'node:child_process';
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { descendants, memoryKiB, processName } from './process_memory.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const binary = path.join(path.resolve(root, process.env.PLUMDIAL_BUILD_DIR || 'build'), 'plumdial');
const runs = Number(process.env.RUNS || 5);
const idleSeconds = Number(process.env.IDLE_SECONDS || 10);

async function once(measureMemory) {
  const profile = mkdtempSync(path.join(tmpdir(), 'plumdial-bench-'));
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(profile, 'data'),
    XDG_CONFIG_HOME: path.join(profile, 'config'),
    XDG_CACHE_HOME: path.join(profile, 'cache'),
    XDG_STATE_HOME: path.join(profile, 'state'),
    PLUMDIAL_CONSOLE_TO_STDOUT: '1',
  };
  // WebKit's web process writes the page's console to standard error, and buffers a pipe
  // fully: both streams go to a file that is polled.
  const output = path.join(profile, 'output.txt');
  const fd = openSync(output, 'w');
  const started = performance.now();
  const app = spawn(binary, [], { env, stdio: ['ignore', fd, fd] });
  closeSync(fd);
  const paintMs = await new Promise((resolve, reject) => {
    const deadline = setTimeout(
      () => reject(new Error(`no first paint within 60 s: ${readFileSync(output, 'utf8')}`)),
      60000,
    );
    const poll = setInterval(() => {
      if (readFileSync(output, 'utf8').includes('Plumdial first paint')) {
        const elapsed = performance.now() - started;
        clearInterval(poll);
        clearTimeout(deadline);
        resolve(elapsed);
      }
    }, 5);
    app.on('exit', (code) => {
      clearInterval(poll);
      reject(new Error(`the app exited early (${code})`));
    });
  });
  let memory = null;
  if (measureMemory) {
    await new Promise((r) => setTimeout(r, idleSeconds * 1000));
    const pids = descendants(app.pid);
    memory = pids.map((pid) => ({ pid, name: processName(pid), pss: memoryKiB(pid).pss }));
  }
  app.removeAllListeners('exit');
  app.kill('SIGTERM');
  await new Promise((r) => (app.exitCode !== null ? r() : app.once('exit', r)));
  rmSync(profile, { recursive: true, force: true });
  return { paintMs, memory };
}

const times = [];
let memory;
for (let i = 0; i < runs; i++) {
  const result = await once(i === runs - 1);
  times.push(result.paintMs);
  memory = result.memory ?? memory;
  console.log(`run ${i + 1}: exec → first paint ${result.paintMs.toFixed(0)} ms`);
}
times.sort((a, b) => a - b);
console.log(`median exec → first paint over ${runs} runs: ${times[Math.floor(runs / 2)].toFixed(0)} ms`);
for (const p of memory) console.log(`  ${p.name.padEnd(22)} ${(p.pss / 1024).toFixed(1)} MiB PSS`);
const total = memory.reduce((sum, p) => sum + p.pss, 0);
console.log(`total PSS, idle with the window shown: ${(total / 1024).toFixed(1)} MiB`);
