// The status-bar item and the reminder scheduler after a sign-out or a user switch.
import { describe, expect, it, vi } from 'vitest';
import { clearMenuBar, menuBarOwner, setMenuBarOwner } from '../menuBar';
import { clearReminders } from '../reminders';
import type { NativeBridge } from './shell';
import { removeFeedSnapshots } from '../lib';

function recordingBridge(hold?: Promise<void>) {
  const calls: Array<[string, unknown]> = [];
  const bridge: NativeBridge = {
    async invoke(command, args) {
      calls.push([command, args]);
      if (hold && calls.length === 1) await hold;
      return null;
    },
    listen: () => () => {},
  };
  window.__PLUMDIAL__ = bridge;
  return calls;
}

describe('menu bar owner', () => {
  it('empties the item for a new owner, not for the same one, and on clearing', async () => {
    const calls = recordingBridge();
    await setMenuBarOwner('user-a');
    await setMenuBarOwner('user-a');
    expect(menuBarOwner()).toBe('user-a');
    expect(calls).toEqual([['sync_menu_bar', { events: [] }]]);
    await clearMenuBar();
    expect(menuBarOwner()).toBe('');
    expect(calls.length).toBeGreaterThan(1);
    expect(
      calls
        .slice(1)
        .every(([command, args]) => command === 'sync_menu_bar' && JSON.stringify(args) === '{"events":[]}'),
    ).toBe(true);
  });

  it('drops a push still waiting for an earlier owner', async () => {
    let release = () => {};
    const calls = recordingBridge(new Promise<void>((resolve) => (release = resolve)));
    const first = setMenuBarOwner('user-b');
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    const second = setMenuBarOwner('user-c');
    const third = setMenuBarOwner('user-d');
    release();
    await Promise.all([first, second, third]);
    // The first push was already on its way; of the two queued behind it only the newest owner's is sent.
    expect(calls).toHaveLength(2);
  });

  it('survives a refused push', async () => {
    const calls: string[] = [];
    window.__PLUMDIAL__ = {
      async invoke(command) {
        calls.push(command);
        throw new Error('Invalid menu bar events');
      },
      listen: () => () => {},
    };
    await expect(setMenuBarOwner('user-e')).resolves.toBeUndefined();
    await expect(clearMenuBar()).resolves.toBeUndefined();
    expect(calls.length).toBeGreaterThanOrEqual(2);
  });
});

describe('reminders', () => {
  it('are cleared with an empty list, and a refusal is swallowed', async () => {
    const calls = recordingBridge();
    await clearReminders();
    expect(calls).toEqual([['sync_reminders', { reminders: [] }]]);
    window.__PLUMDIAL__ = { invoke: () => Promise.reject(new Error('no')), listen: () => () => {} };
    await expect(clearReminders()).resolves.toBeUndefined();
  });

  it('make no native call outside the shell', async () => {
    await expect(clearReminders()).resolves.toBeUndefined();
    await expect(clearMenuBar()).resolves.toBeUndefined();
  });
});

describe('removeFeedSnapshots', () => {
  it('removes every user’s snapshot and nothing else', () => {
    const kept = {
      'venna:tasks:ada@example.com': '[]',
      'venna-desktop-zoom': '110',
      'venna:calendar:v2:u1': '{}',
      'plumdial:calendar-zone:u1': 'Europe/Berlin',
    };
    for (const [key, value] of Object.entries(kept)) localStorage.setItem(key, value);
    for (const user of ['u1', 'u2', 'u3']) localStorage.setItem(`venna:calendar:v1:${user}`, '{}');
    removeFeedSnapshots();
    expect(Object.fromEntries(Object.entries(localStorage))).toEqual(kept);
  });
});
