// Reminders and the app icon through the real bridge of the running shell, with a
// notification server on the private session bus that records what it is asked to show.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  Shell,
  clickCloseControl,
  gdbus,
  itemShown,
  makeProfile,
  startHelper,
  startStatusArea,
  visibleWindow,
  waitFor,
} from './harness.mjs';

const reminder = (overrides = {}) => ({
  id: 'evt:0',
  title: 'Standup',
  body: '9:30 AM',
  fireAt: Date.now() / 1000 + 3600,
  ...overrides,
});

function notifications(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

describe('reminders and the app icon from the page', () => {
  let profile;
  let server;
  let shell;
  let record;
  let statusArea;

  before(async () => {
    profile = makeProfile();
    record = path.join(profile.dir, 'notifications.jsonl');
    server = await startHelper('plumdial-test-notification-server', ['--record', record], profile.env, 'ready');
    // Reminders keep coming while the window is hidden; a hidden window needs a status area.
    statusArea = await startStatusArea(profile.env);
    shell = await Shell.start(profile);
  });

  after(async () => {
    await shell?.stop();
    await statusArea?.stop();
    await server?.stop();
    profile?.remove();
  });

  test('sync_reminders refuses records beyond the native limits and changes nothing', async () => {
    const cases = [
      [{ reminders: Array.from({ length: 10001 }, (_, i) => reminder({ id: `r${i}` })) }, 'Invalid calendar reminders'],
      [{ reminders: [reminder({ title: 't'.repeat(1201) })] }, 'Invalid calendar reminders'],
      [{ reminders: [reminder({ id: 'i'.repeat(2049) })] }, 'Invalid calendar reminders'],
      [{ reminders: [reminder({ body: 'b'.repeat(4097) })] }, 'Invalid calendar reminders'],
      [
        { reminders: [reminder({ fireAt: 'soon' })] },
        'Invalid arguments for command sync_reminders: key reminders[0].fireAt must be a number',
      ],
      [
        { reminders: [reminder({ fireAt: null })] },
        'Invalid arguments for command sync_reminders: key reminders[0].fireAt must be a number',
      ],
      [{}, 'Invalid arguments for command sync_reminders: key reminders is missing'],
    ];
    for (const [args, error] of cases) assert.deepEqual(await shell.invoke('sync_reminders', args), { error });
    assert.deepEqual(await shell.invoke('sync_reminders', { reminders: [reminder({ title: 't'.repeat(1200) })] }), {
      value: { status: 'granted', scheduled: 1 },
    });
    assert.deepEqual(await shell.invoke('sync_reminders', { reminders: [] }), {
      value: { status: 'granted', scheduled: 0 },
    });
  });

  test('a reminder is shown at its time, and clicking it brings the hidden window back', async () => {
    const fireAt = Date.now() / 1000 + 3;
    const due = reminder({ id: 'evt:7:0', title: 'Design review', body: '10:00 AM\nRoom 2', fireAt });
    assert.deepEqual(await shell.invoke('sync_reminders', { reminders: [due] }), {
      value: { status: 'granted', scheduled: 1 },
    });
    await itemShown(statusArea);
    await clickCloseControl(shell);
    await waitFor(async () => !(await visibleWindow()), { what: 'the window to hide' });

    const [shown] = await waitFor(
      () => {
        const seen = notifications(record).filter((n) => n.summary === 'Design review');
        return seen.length && seen;
      },
      { what: 'the reminder to be shown' },
    );
    assert.ok(shown.receivedAt >= fireAt - 0.25, 'not before its time');
    assert.equal(shown.body, '10:00 AM\nRoom 2');
    assert.ok(shown.actions.includes('default'));
    assert.ok('sound-name' in shown.hints);

    await gdbus(
      'org.freedesktop.Notifications',
      '/org/freedesktop/Notifications',
      'org.plumdial.Test.InvokeAction',
      String(shown.id),
      'default',
    );
    await waitFor(visibleWindow, { what: 'the window to come back' });
  });

  test('the app icon choice is kept and only the nine ids are accepted', async () => {
    assert.deepEqual(await shell.invoke('get_app_icon', {}), { value: 'default' });
    assert.deepEqual(await shell.invoke('set_app_icon', { icon: 'today-light' }), { value: null });
    assert.deepEqual(await shell.invoke('get_app_icon', {}), { value: 'today-light' });
    for (const icon of ['Today-Light', '', 'monogram-dark', 'default '])
      assert.deepEqual(await shell.invoke('set_app_icon', { icon }), { error: 'Unknown Dock icon' }, icon);
    assert.deepEqual(await shell.invoke('set_app_icon', { icon: 3 }), {
      error: 'Invalid arguments for command set_app_icon: key icon must be a string',
    });
    assert.deepEqual(await shell.invoke('get_app_icon', {}), { value: 'today-light' });
    // Under X11 (Xvfb here) a running window's icon is what the desktop shows.
    assert.deepEqual(await shell.invoke('app_icon_shown', {}), { value: true });
    const settings = readFileSync(path.join(profile.env.XDG_CONFIG_HOME, 'plumdial', 'settings.ini'), 'utf8');
    assert.match(settings, /plumdial\.appIcon\.v1=today-light/);
  });
});

test('without a notification server, reminders answer that notifications are unavailable', async () => {
  const profile = makeProfile();
  const shell = await Shell.start(profile);
  try {
    assert.deepEqual(await shell.invoke('sync_reminders', { reminders: [reminder()] }), {
      value: { status: 'error', scheduled: 0, error: 'Notifications aren’t available on your desktop right now.' },
    });
  } finally {
    await shell.stop();
    profile.remove();
  }
});
