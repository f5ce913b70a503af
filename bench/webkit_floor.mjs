// The memory floor of WebKitGTK itself (run through bench/webkit_floor.sh): the PSS of a bare
// window with one web view showing one paragraph (bare_webview.cpp), IDLE_SECONDS after its
// page loaded, median of RUNS. The app's own memory figures sit on top of this one.
import { spawn } from 'node:child_process';
import { descendants, memoryKiB, processName } from './process_memory.mjs';

const [binary] = process.argv.slice(2);
const runs = Number(process.env.RUNS || 3);
const idleSeconds = Number(process.env.IDLE_SECONDS || 10);

async function once() {
  const app = spawn(binary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    await new Promise((resolve, reject) => {
      const deadline = setTimeout(() => reject(new Error('the page did not load within 60 s')), 60000);
      app.stdout.on('data', (chunk) => {
        if (chunk.toString().includes('loaded')) {
          clearTimeout(deadline);
          resolve();
        }
      });
      app.on('exit', (code) => reject(new Error(`the window exited early (${code})`)));
    });
    await new Promise((r) => setTimeout(r, idleSeconds * 1000));
    return descendants(app.pid).map((pid) => ({ name: processName(pid), ...memoryKiB(pid) }));
  } finally {
    app.removeAllListeners('exit');
    app.kill('SIGTERM');
    await new Promise((r) => (app.exitCode !== null ? r() : app.once('exit', r)));
  }
}

const samples = [];
for (let i = 0; i < runs; i++) samples.push(await once());
const total = (memory) => memory.reduce((sum, p) => sum + p.pss, 0);
samples.sort((a, b) => total(a) - total(b));
const median = samples[Math.floor(samples.length / 2)];
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
console.log(`bare WebKitGTK window, one paragraph, ${runs} runs, ${idleSeconds} s after loaded (median run)`);
console.log('| process | PSS (private) |');
console.log('|---|---|');
for (const p of median.filter((p) => p.pss > 0).sort((a, b) => b.pss - a.pss))
  console.log(`| ${p.name} | ${mib(p.pss)} (${mib(p.uss)}) |`);
console.log(`| total PSS (private) | ${mib(total(median))} (${mib(median.reduce((sum, p) => sum + p.uss, 0))}) |`);
