// The platform object's `onFeed`: cached feeds feed the status-bar item only;
// fresh ones also reach the reminder scheduler, after the item.
import { describe, expect, it } from 'vitest';
import { makeFeed, timed } from '../testing';
import type { MenuBarEvent, Reminder } from '../native';
import { createFeedHandler } from './menuBarPlatform';
import { setMenuBarOwner } from '../menuBar';
import { installRecordingBridge } from '../testing';

const HOUR = 3_600_000;
const iso = (ms: number) => new Date(ms).toISOString();

function feedWith(title: string) {
  const day = (offset: number) => iso(Date.now() + offset * 86_400_000).slice(0, 10);
  const event = timed(iso(Date.now() + HOUR), iso(Date.now() + 2 * HOUR), {
    id: title,
    title,
    notificationMinutes: [15],
  });
  return makeFeed({ events: [event], range: { from: day(-1), to: day(8) } });
}

function sent(bridge: ReturnType<typeof installRecordingBridge>) {
  return bridge.calls.map(({ command, args }) =>
    command === 'sync_menu_bar'
      ? `menu bar: ${(args?.events as MenuBarEvent[]).map((e) => e.title).join(', ')}`
      : `reminders: ${(args?.reminders as Reminder[]).map((r) => r.id).join(', ')}`,
  );
}

describe('createFeedHandler', () => {
  it('feeds the item with every feed and the scheduler with fresh ones only', async () => {
    const bridge = installRecordingBridge((command) =>
      command === 'sync_reminders' ? { status: 'denied', scheduled: 0 } : null,
    );
    await setMenuBarOwner('ada');
    const onFeed = createFeedHandler('ada');

    await expect(onFeed(feedWith('From the snapshot'), true)).resolves.toBeUndefined();
    await expect(onFeed(feedWith('From the service'), false)).resolves.toBe(
      'Allow Plumdial notifications in System Settings → Notifications to receive reminders.',
    );
    expect(sent(bridge)).toEqual([
      'menu bar: ',
      'menu bar: From the snapshot',
      'menu bar: From the service',
      'reminders: From the service:15',
    ]);
  });

  it('rejects when the scheduler cannot be reached, after the item got its list', async () => {
    const bridge = installRecordingBridge((command) => {
      if (command === 'sync_reminders') throw 'Notifications could not be scheduled';
      return null;
    });
    await setMenuBarOwner('grace');
    await expect(createFeedHandler('grace')(feedWith('Review'), false)).rejects.toBe(
      'Notifications could not be scheduled',
    );
    expect(sent(bridge).slice(-2)).toEqual(['menu bar: Review', 'reminders: Review:15']);
  });
});
