// The status-bar item as a desktop panel sees it: registered with the panel's watcher,
// read and clicked over D-Bus, fed through the real bridge of the running shell.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import {
  Shell,
  clickCloseControl,
  dbusProperty,
  gdbus,
  itemShown,
  makeProfile,
  pressKeys,
  registeredItem,
  shellBinary,
  startHelper,
  visibleWindow,
  waitFor,
} from './harness.mjs';

const ITEM = 'org.kde.StatusNotifierItem';

const property = (service, name) => dbusProperty(service, '/StatusNotifierItem', ITEM, name);
const unquote = (printed) => /^\(<'(.*)'>,\)$/s.exec(printed)?.[1];

function menuLabels(printed) {
  return [...printed.matchAll(/'label': <'([^']*)'>/g)].map((m) => m[1]);
}

// The first pixel of the item's icon as (width, height, [A, R, G, B]).
function firstPixmap(printed) {
  const match = /\[\((\d+), (\d+), \[byte (0x[0-9a-f]{2}), (0x[0-9a-f]{2}), (0x[0-9a-f]{2}), (0x[0-9a-f]{2})/.exec(
    printed,
  );
  return match && { width: Number(match[1]), height: Number(match[2]), argb: match.slice(3).map(Number) };
}

describe('the status-bar item', () => {
  let profile;
  let watcher;
  let shell;
  let service;

  before(async () => {
    profile = makeProfile();
    watcher = await startHelper('plumdial-test-status-watcher', [], profile.env, 'ready');
    shell = await Shell.start(profile);
    service = await registeredItem(watcher);
  });

  after(async () => {
    await shell?.stop();
    await watcher?.stop();
    profile?.remove();
  });

  test('shows as the stored choice says, with the plane icon, the initial tooltip and its menu', async () => {
    // Hidden until the page applies the user's choice, which is "shown" unless stored otherwise.
    await waitFor(async () => unquote(await property(service, 'Status')) === 'Active', {
      what: 'the page to show the item',
    });
    await shell.execute('localStorage.setItem("venna:menu-bar-visible:v1", "false"); location.reload()');
    await waitFor(async () => unquote(await property(service, 'Status')) === 'Passive', {
      what: 'the stored choice to hide the item after a restart of the page',
    });
    assert.equal(await property(service, 'ItemIsMenu'), '(<true>,)');
    assert.equal(unquote(await property(service, 'Id')), 'venna-events');
    // The page clears the list as it starts, which draws the empty state at once.
    assert.match(await property(service, 'ToolTip'), /No events in the next 12 hours/);
    const icon = firstPixmap(await property(service, 'IconPixmap'));
    assert.deepEqual([icon.width, icon.height], [36, 36]);
    const layout = await gdbus(service, '/MenuBar', 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
    assert.deepEqual(menuLabels(layout), ['No events in the next 12 hours', 'Open Plumdial', 'Quit Plumdial']);
    assert.match(layout, /'type': <'separator'>/);
    assert.match(layout, /\(1, \{'label': <'No events in the next 12 hours'>, 'enabled': <false>\}/);
  });

  test("shows the next event's countdown, title and colour bar from sync_menu_bar", async () => {
    const now = Math.floor(Date.now() / 1000);
    const events = [{ id: 'e1', title: '  Lunch\twith   Ana ', start: now + 5400, end: now + 9000, color: '#1A73E8' }];
    assert.deepEqual(await shell.invoke('sync_menu_bar', { events }), { value: null });
    const label = await waitFor(async () => unquote(await property(service, 'XAyatanaLabel')) || false, {
      what: "the item's title",
    });
    assert.equal(label, 'Lunch with Ana · in 1 h 30 m');
    assert.equal(unquote(await property(service, 'Title')), label);
    assert.match(await property(service, 'ToolTip'), /Lunch with Ana · in 1 h 30 m/);
    const icon = firstPixmap(await property(service, 'IconPixmap'));
    assert.deepEqual([icon.width, icon.height], [12, 36]);
    assert.deepEqual(icon.argb.slice(1), [0x1a, 0x73, 0xe8]);
    const layout = await gdbus(service, '/MenuBar', 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
    assert.equal(menuLabels(layout)[0], 'Lunch with Ana · in 1 h 30 m');
  });

  test('hiding and showing keeps the text', async () => {
    assert.deepEqual(await shell.invoke('set_menu_bar_visible', { visible: true }), { value: null });
    assert.equal(unquote(await property(service, 'Status')), 'Active');
    assert.deepEqual(await shell.invoke('set_menu_bar_visible', { visible: false }), { value: null });
    assert.equal(unquote(await property(service, 'Status')), 'Passive');
    assert.deepEqual(await shell.invoke('set_menu_bar_visible', { visible: true }), { value: null });
    assert.match(unquote(await property(service, 'XAyatanaLabel')), /^Lunch with Ana · in 1 h (29|30) m$/);
  });

  test("the page's records are checked by the bridge before anything changes", async () => {
    const now = Math.floor(Date.now() / 1000);
    const event = { id: 'x', title: 'Bad', start: now + 60, end: now + 120, color: '#000000' };
    const cases = [
      [{ events: [{ ...event, end: event.start }] }, 'Invalid menu bar events'],
      [{ events: [{ ...event, title: 't'.repeat(4097) }] }, 'Invalid menu bar events'],
      [{ events: [{ ...event, color: 'c'.repeat(33) }] }, 'Invalid menu bar events'],
      [{ events: Array.from({ length: 10001 }, () => event) }, 'Invalid menu bar events'],
      [
        { events: [{ ...event, start: 1.5 }] },
        'Invalid arguments for command sync_menu_bar: key events[0].start must be a whole number that fits 64 bits',
      ],
      [
        { events: [{ ...event, id: undefined }] },
        'Invalid arguments for command sync_menu_bar: key events[0].id is missing',
      ],
      [{ events: 'none' }, 'Invalid arguments for command sync_menu_bar: key events must be an array'],
      [{ visible: 'yes' }, null],
    ];
    for (const [args, error] of cases) {
      if (error === null) {
        assert.deepEqual(await shell.invoke('set_menu_bar_visible', args), {
          error: 'Invalid arguments for command set_menu_bar_visible: key visible must be a boolean',
        });
        continue;
      }
      assert.deepEqual(await shell.invoke('sync_menu_bar', args), { error });
    }
    assert.match(unquote(await property(service, 'XAyatanaLabel')), /^Lunch with Ana/);
  });

  test('registers again with a watcher that appears later', async () => {
    await watcher.stop();
    watcher = await startHelper('plumdial-test-status-watcher', [], profile.env, 'ready');
    assert.equal(await registeredItem(watcher), service);
  });

  test('"Open Plumdial" shows the hidden window', async () => {
    await clickCloseControl(shell);
    await waitFor(async () => !(await visibleWindow()), { what: 'the window to hide' });
    await gdbus(service, '/MenuBar', 'com.canonical.dbusmenu.Event', '3', 'clicked', '<0>', '0');
    await waitFor(visibleWindow, { what: 'the window to come back' });
  });
});

test('"Quit Plumdial" ends the app with exit code 0 while its window is hidden', async () => {
  const profile = makeProfile();
  const watcher = await startHelper('plumdial-test-status-watcher', [], profile.env, 'ready');
  const app = spawn(shellBinary, [], { env: profile.env, stdio: 'ignore' });
  try {
    const win = await waitFor(visibleWindow, { what: 'the window' });
    // Hidden with Close Window once the page has put the item on show (no driver here to ask
    // where the close control is drawn).
    const service = await itemShown(watcher);
    await pressKeys(win, 'ctrl+w');
    await waitFor(async () => !(await visibleWindow()), { what: 'the window to hide' });
    await gdbus(service, '/MenuBar', 'com.canonical.dbusmenu.Event', '4', 'clicked', '<0>', '0');
    const code = await waitFor(() => app.exitCode !== null && { code: app.exitCode }, { what: 'the app to quit' });
    assert.equal(code.code, 0);
  } finally {
    if (app.exitCode === null) app.kill('SIGKILL');
    await watcher.stop();
    profile.remove();
  }
});
