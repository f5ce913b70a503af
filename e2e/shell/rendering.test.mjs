// Without a GPU render node (a virtual machine, a remote session) the shell turns WebKit's
// DMABUF renderer off by itself, so the page draws on the fast shared-memory path; WebKit's
// own variable still decides when the user sets it. Likewise JavaScriptCore optimises only
// the page's code that stays hot, unless the user set its thresholds.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { describe, test } from 'node:test';

import { Shell, makeProfile, visibleWindow, waitFor, windowPid } from './harness.mjs';

const VARIABLE = 'WEBKIT_DISABLE_DMABUF_RENDERER';
const hasRenderNode = (() => {
  try {
    return readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  } catch {
    return false;
  }
})();

function environment(pid) {
  const entries = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').filter(Boolean);
  return Object.fromEntries(
    entries.map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]),
  );
}

// The web content processes the shell started, found by their parent.
function webProcesses(shellPid) {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        return Number(fields[1]) === shellPid && /WebKitWebProces/.test(stat.slice(0, stat.lastIndexOf(')')));
      } catch {
        return false;
      }
    });
}

// The variables the page's process was started with, the given ones set (or unset) first.
async function webProcessEnvironment(given) {
  const profile = makeProfile();
  for (const [name, value] of Object.entries(given)) {
    if (value === undefined) delete profile.env[name];
    else profile.env[name] = value;
  }
  const shell = await Shell.start(profile);
  try {
    const win = await waitFor(visibleWindow, { what: 'the window' });
    const web = await waitFor(async () => webProcesses(await windowPid(win))[0], { what: 'the web process' });
    return environment(web);
  } finally {
    await shell.stop();
    profile.remove();
  }
}

describe('the renderer WebKit draws with', () => {
  const cases = [
    { name: 'nothing said', given: undefined, expected: hasRenderNode ? undefined : '1' },
    { name: 'the user asks for DMABUF', given: '0', expected: '0' },
  ];
  for (const { name, given, expected } of cases) {
    test(`${name}${hasRenderNode ? '' : ' (no GPU render node here)'}: the page's process sees ${expected ?? 'nothing'}`, async () => {
      assert.equal((await webProcessEnvironment({ [VARIABLE]: given }))[VARIABLE], expected);
    });
  }
});

describe("when the page's code is optimised", () => {
  const WARM = 'JSC_thresholdForOptimizeAfterWarmUp';
  const SOON = 'JSC_thresholdForOptimizeSoon';
  const cases = [
    { name: 'nothing said: only code that stays hot', given: {}, expected: { [WARM]: '20000', [SOON]: '20000' } },
    {
      name: "the user's own threshold stays",
      given: { [WARM]: '1000' },
      expected: { [WARM]: '1000', [SOON]: '20000' },
    },
  ];
  for (const { name, given, expected } of cases) {
    test(`${name}: the page's process sees ${JSON.stringify(expected)}`, async () => {
      const seen = await webProcessEnvironment({ [WARM]: undefined, [SOON]: undefined, ...given });
      assert.deepEqual({ [WARM]: seen[WARM], [SOON]: seen[SOON] }, expected);
    });
  }
});
