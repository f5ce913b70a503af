// Drives the real shell (build/plumdial) through WebKitGTK's WebDriver. Every test run
// gets its own XDG directories, so the app's stored state starts empty and stays private.
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.resolve(root, process.env.PLUMDIAL_BUILD_DIR || 'build');
export const shellBinary = path.join(buildDir, 'plumdial');

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// `decorationLayout` is the desktop's choice of window buttons and their side, given to GTK the
// way a desktop without a settings daemon gives it: gtk-3.0/settings.ini in the config home.
export function makeProfile({ decorationLayout } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'plumdial-shell-'));
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_STATE_HOME: path.join(dir, 'state'),
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    // Mesa's shader cache lives outside the profile: the GPU process may go on writing it for
    // many seconds after the window closed, which made the profile's removal fail now and then.
    // A user keeps this cache across launches too.
    MESA_SHADER_CACHE_DIR: path.join(tmpdir(), 'plumdial-shell-mesa-cache'),
  };
  // The system's default handler for web and mail links is a stand-in browser that only
  // writes down what it was asked to open.
  const opened = path.join(dir, 'opened.txt');
  mkdirSync(path.join(env.XDG_DATA_HOME, 'applications'), { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  writeFileSync(
    path.join(env.XDG_DATA_HOME, 'applications', 'recording-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recording browser\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n',
  );
  writeFileSync(
    path.join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\n' +
      ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}=recording-browser.desktop\n`).join(''),
  );
  if (decorationLayout !== undefined) {
    mkdirSync(path.join(env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
    writeFileSync(
      path.join(env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'),
      `[Settings]\ngtk-decoration-layout=${decorationLayout}\n`,
    );
  }
  // The app's processes may still be writing their caches (Mesa's shader cache) for a moment
  // after the session ended: removal tries again until they are done.
  const remove = () => rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  return { dir, env, opened, remove };
}

export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
  throw new Error(`Timed out waiting for ${what} (last: ${last})`);
}

// Runs the shell binary once more, as a second launch would; answers its exit code and output.
export function launchAgain(env, args = [], timeout = 15000) {
  return new Promise((resolve, reject) => {
    execFile(shellBinary, args, { env, timeout }, (error, stdout, stderr) => {
      if (error && error.killed) reject(new Error(`second launch did not return: ${stderr}`));
      else resolve({ code: error ? error.code : 0, stdout, stderr });
    });
  });
}

export function runFile(file, args, env) {
  return new Promise((resolve, reject) => {
    execFile(file, args, { env, cwd: root, timeout: 30000 }, (error, stdout, stderr) =>
      error ? reject(new Error(`${file} failed: ${stderr || error.message}`)) : resolve(stdout),
    );
  });
}

// Starts a helper program from the build tree and waits for its first line of output.
export async function startHelper(name, args, env, readyLine) {
  const child = spawn(path.join(buildDir, name), args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  child.lines = [];
  let buffer = '';
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    const parts = buffer.split('\n');
    buffer = parts.pop();
    child.lines.push(...parts);
  });
  await waitFor(() => child.lines.includes(readyLine), { what: `${name} to be ready` });
  child.stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once('exit', resolve);
      child.kill('SIGTERM');
    });
  return child;
}

// One D-Bus call through gdbus, as a panel would make it; answers gdbus's printed reply.
export function gdbus(dest, objectPath, method, ...args) {
  return runFile('gdbus', [
    'call',
    '--session',
    '--dest',
    dest,
    '--object-path',
    objectPath,
    '--method',
    method,
    '--',
    ...args,
  ]);
}

export async function dbusProperty(dest, objectPath, iface, name) {
  return (await gdbus(dest, objectPath, 'org.freedesktop.DBus.Properties.Get', iface, name)).trim();
}

export function xdotool(...args) {
  return new Promise((resolve, reject) => {
    execFile('xdotool', args, { timeout: 10000 }, (error, stdout) =>
      error && error.code !== 1 ? reject(error) : resolve({ ok: !error, out: stdout.trim() }),
    );
  });
}

export async function visibleWindow() {
  const found = await xdotool('search', '--onlyvisible', '--name', '^Plumdial$');
  return found.ok && found.out ? found.out.split('\n')[0] : null;
}

export async function windowGeometry(win) {
  const geometry = (await xdotool('getwindowgeometry', '--shell', win)).out;
  const [x, y, width, height] = ['X', 'Y', 'WIDTH', 'HEIGHT'].map((k) =>
    Number(new RegExp(`${k}=(\\d+)`).exec(geometry)[1]),
  );
  return { x, y, width, height };
}

// Where the page's top-left corner is on the screen. The decorations (resize edges, shadow)
// frame the content evenly at the sides and the bottom; the window has no title bar of its own.
// Page pixels are screen pixels: the tests that use this run at zoom 100.
export async function contentOrigin(shell, win) {
  const [innerWidth, innerHeight] = await shell.execute('return [innerWidth, innerHeight]');
  const { x, y, width, height } = await windowGeometry(win ?? (await visibleWindow()));
  const border = (width - innerWidth) / 2;
  return { x: x + border, y: y + height - innerHeight - border };
}

/** Where the shell says it drew the window's own controls, in the page's pixels. */
export async function controlsPlacement(shell) {
  const { value, error } = await shell.invoke('window_controls', {});
  if (error) throw new Error(error);
  return value;
}

/** Clicks the middle of a rectangle given in the page's pixels, with the real pointer. */
export async function clickAt(shell, rect, win) {
  const origin = await contentOrigin(shell, win);
  const x = Math.round(origin.x + rect.x + rect.width / 2);
  const y = Math.round(origin.y + rect.y + rect.height / 2);
  // Not --sync: that waits for a move, and the pointer may already be there.
  await xdotool('mousemove', String(x), String(y), 'click', '1');
}

// Clicks the window's own close control where the shell drew it (its side follows the
// desktop's decoration layout).
export async function clickCloseControl(shell) {
  const close = (await controlsPlacement(shell)).buttons.find((button) => button.kind === 'close');
  if (!close) throw new Error('the window shows no close control');
  await clickAt(shell, close);
}

/** Presses keys in the window the way a person does: focus it, then real key events. */
export async function pressKeys(win, keys) {
  await xdotool('windowfocus', '--sync', win);
  await xdotool('key', '--clearmodifiers', keys);
}

/** The process that shows a window (GTK sets the window's _NET_WM_PID). */
export async function windowPid(win) {
  return Number((await xdotool('getwindowpid', win)).out);
}

export function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export class Shell {
  static async start(profile, { args = [], binary = shellBinary } = {}) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: profile.env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const shell = new Shell(driver, `http://127.0.0.1:${port}`);
    driver.stdout.on('data', (d) => (shell.output += d));
    driver.stderr.on('data', (d) => (shell.output += d));
    await waitFor(() => fetch(`${shell.base}/status`).then((r) => r.ok), { what: 'WebKitWebDriver' });
    const created = await shell.command('POST', '/session', {
      capabilities: {
        alwaysMatch: { browserName: 'Plumdial', 'webkitgtk:browserOptions': { binary, args } },
      },
    });
    shell.session = created.sessionId;
    await waitFor(
      () => shell.execute("return document.readyState === 'complete' && !!document.querySelector('#root > *')"),
      {
        what: 'the web UI to boot',
      },
    );
    // The account screens say "Checking your account." until the page has looked at the
    // stored session; what a test sees next depends on that answer, not on how fast it came.
    await waitFor(() => shell.execute("return !document.body.innerText.includes('Checking your account.')"), {
      what: 'the page to finish checking the stored session',
    });
    return shell;
  }

  constructor(driver, base) {
    this.driver = driver;
    this.base = base;
    this.output = '';
  }

  async command(method, url, body) {
    const prefix = this.session ? `/session/${this.session}` : '';
    const response = await fetch(`${this.base}${url.startsWith('/session') ? url : prefix + url}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${url}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }

  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Runs `body` as an async function in the page; resolves with its value or its error text.
  call(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`;
    return this.command('POST', '/execute/async', { script, args });
  }

  invoke(command, args) {
    return this.call('return await window.__PLUMDIAL__.invoke(args[0], args[1]);', [command, args]);
  }

  keys(...actions) {
    return this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async stop() {
    if (this.session) await this.command('DELETE', `/session/${this.session}`).catch(() => {});
    this.session = null;
    this.driver.kill('SIGTERM');
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once('exit', r)));
  }
}

// The identity service the shell starts for itself (or finds) on its fixed loopback port.
export const SERVICE = 'http://127.0.0.1:47821';
const { publishableKey } = JSON.parse(readFileSync(path.join(root, 'plumdial.config.json'), 'utf8'));

async function json(response) {
  const body = await response.json();
  if (!response.ok) throw new Error(`${response.status}: ${JSON.stringify(body)}`);
  return body;
}

/** Makes an account on the shell's service; answers an access token for the service's API. */
export async function serviceSignUp(email, password) {
  const headers = { apikey: publishableKey, 'Content-Type': 'application/json' };
  const body = JSON.stringify({ email, password });
  await json(await fetch(`${SERVICE}/auth/v1/signup`, { method: 'POST', headers, body }));
  const session = await json(
    await fetch(`${SERVICE}/auth/v1/token?grant_type=password`, { method: 'POST', headers, body }),
  );
  return session.access_token;
}

/** The calendar API as the user, outside the page. */
export const serviceApi = (token) => ({
  get: (pathAndQuery) =>
    fetch(`${SERVICE}${pathAndQuery}`, { headers: { Authorization: `Bearer ${token}` } }).then(json),
  change: (request) =>
    fetch(`${SERVICE}/api/google/events/change`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(request),
    }).then(json),
});

export async function fillField(shell, selector, text) {
  const found = await shell.command('POST', '/element', { using: 'css selector', value: selector });
  const id = Object.values(found)[0];
  await shell.command('POST', `/element/${id}/clear`, {});
  await shell.command('POST', `/element/${id}/value`, { text });
}

export async function clickElement(shell, xpath) {
  const found = await shell.command('POST', '/element', { using: 'xpath', value: xpath });
  await shell.command('POST', `/element/${Object.values(found)[0]}/click`, {});
}

/** Signs in on the account screen the way a person would, and waits for the workspace. */
export async function signInThroughPage(shell, email, password) {
  await waitFor(async () => /Welcome back\./.test(await shell.execute('return document.body.innerText')), {
    what: 'the sign-in screen',
  });
  await fillField(shell, 'input[name="email"]', email);
  await fillField(shell, 'input[name="password"]', password);
  await clickElement(shell, '//button[@type="submit"]');
  await waitFor(() => shell.execute("return !!document.querySelector('main.desktop-calendar')"), {
    what: 'the workspace',
  });
}

/** The bus name of the status item, once it registered with the watcher helper. */
export function registeredItem(watcher, after = 0) {
  return waitFor(
    () => {
      const lines = watcher.lines.slice(after).filter((line) => line.startsWith('registered '));
      return lines.length && lines.at(-1).split(' ')[2];
    },
    { what: 'the item to register with the watcher' },
  );
}

/**
 * A desktop panel's status area (the watcher helper). Closing the window hides it only while
 * such an area shows the app's item; without one, closing quits.
 */
export function startStatusArea(env) {
  return startHelper('plumdial-test-status-watcher', [], env, 'ready');
}

/** Waits until the item registered with the watcher and the page put it on show; its bus name. */
export async function itemShown(watcher) {
  const service = await registeredItem(watcher);
  await waitFor(
    async () =>
      /'Active'/.test(await dbusProperty(service, '/StatusNotifierItem', 'org.kde.StatusNotifierItem', 'Status')),
    {
      what: 'the status item to show',
    },
  );
  return service;
}
