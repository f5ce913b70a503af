// Quitting and closing in the real shell under Xvfb: the application menu's keys and items,
// and what a close request does with and without a desktop status area to bring the window
// back. Keys and clicks are real input (xdotool); the outcome is read from the window and the
// process.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import {
  Shell,
  clickAt,
  clickCloseControl,
  controlsPlacement,
  gdbus,
  isRunning,
  itemShown,
  makeProfile,
  pressKeys,
  shellBinary,
  startStatusArea,
  visibleWindow,
  waitFor,
  windowPid,
  xdotool,
} from './harness.mjs';

const APP_PATH = '/app/plumdial/desktop';
const ended = (pid) => waitFor(() => !isRunning(pid), { what: `process ${pid} to end` });

// The shell started straight from its binary, as a launcher would.
async function launch(profile) {
  const app = spawn(shellBinary, [], { env: profile.env, stdio: 'ignore' });
  const exited = new Promise((resolve) => app.once('exit', (code, signal) => resolve({ code, signal })));
  const win = await waitFor(visibleWindow, { what: 'the window' });
  return { app, exited, win };
}

test('Ctrl+Q ends the app with exit code 0', async () => {
  const profile = makeProfile();
  const { app, exited, win } = await launch(profile);
  try {
    await pressKeys(win, 'ctrl+q');
    assert.deepEqual(await exited, { code: 0, signal: null });
  } finally {
    if (app.exitCode === null) app.kill('SIGKILL');
    profile.remove();
  }
});

describe("with a status area that shows the app's item", () => {
  let profile;
  let statusArea;
  let shell;
  let item;
  let pid;

  before(async () => {
    profile = makeProfile();
    statusArea = await startStatusArea(profile.env);
    shell = await Shell.start(profile);
    item = await itemShown(statusArea);
    pid = await windowPid(await visibleWindow());
  });

  after(async () => {
    await shell?.stop();
    await statusArea?.stop();
    profile?.remove();
  });

  test('Ctrl+W hides the window, the app keeps running, and the item brings the window back', async () => {
    await shell.execute("window.__keptState = 'still here'");
    await pressKeys(await visibleWindow(), 'ctrl+w');
    await waitFor(async () => !(await visibleWindow()), { what: 'the window to hide' });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.ok(isRunning(pid), 'the app still runs');
    await gdbus(item, '/MenuBar', 'com.canonical.dbusmenu.Event', '3', 'clicked', '<0>', '0');
    await waitFor(visibleWindow, { what: 'the window to come back' });
    assert.equal(await shell.execute('return window.__keptState'), 'still here');
  });

  test('once the user has hidden the item, closing the window ends the app', async () => {
    assert.deepEqual(await shell.invoke('set_menu_bar_visible', { visible: false }), { value: null });
    await clickCloseControl(shell);
    await ended(pid);
  });
});

describe('without a status area (no watcher on the session bus)', () => {
  test('clicking the close control ends the app', async () => {
    const profile = makeProfile();
    const shell = await Shell.start(profile);
    try {
      const pid = await windowPid(await visibleWindow());
      await clickCloseControl(shell);
      await ended(pid);
    } finally {
      await shell.stop();
      profile.remove();
    }
  });

  test('Close Window (Ctrl+W) ends the app with exit code 0', async () => {
    const profile = makeProfile();
    const { app, exited, win } = await launch(profile);
    try {
      await pressKeys(win, 'ctrl+w');
      assert.deepEqual(await exited, { code: 0, signal: null });
    } finally {
      if (app.exitCode === null) app.kill('SIGKILL');
      profile.remove();
    }
  });
});

describe('the application menu', () => {
  let profile;
  let shell;
  let pid;

  before(async () => {
    profile = makeProfile();
    shell = await Shell.start(profile);
    pid = await windowPid(await visibleWindow());
  });

  after(async () => {
    await shell?.stop();
    profile?.remove();
  });

  test('is offered on the session bus with Close Window and Quit Plumdial and their keys', async () => {
    // What a desktop that shows application menus in its own bar reads (org.gtk.Menus).
    const menus = await gdbus('app.plumdial.desktop', `${APP_PATH}/menus/appmenu`, 'org.gtk.Menus.Start', '[0, 1, 2]');
    const attribute = (item, name) => new RegExp(`'${name}': <'([^']*)'>`).exec(item)?.[1];
    const items = [...menus.matchAll(/\{[^{}]*'label'[^{}]*\}/g)].map(([item]) =>
      ['label', 'action', 'accel'].map((name) => attribute(item, name)),
    );
    assert.deepEqual(items, [
      ['Close Window', 'win.close', '<Control>w'],
      ['Quit Plumdial', 'app.quit', '<Control>q'],
    ]);
  });

  test('the menu button among the window\'s controls quits with "Quit Plumdial"', async () => {
    // GTK's default decoration layout, "menu:minimize,maximize,close", asks for the menu.
    const menu = (await controlsPlacement(shell)).buttons.find((button) => button.kind === 'menu');
    assert.ok(menu, 'the controls offer the application menu');
    await clickAt(shell, menu);
    // The menu opens with the keyboard in it: the last item is "Quit Plumdial".
    await new Promise((resolve) => setTimeout(resolve, 500));
    await xdotool('key', 'Up', 'Return');
    await ended(pid);
  });
});
