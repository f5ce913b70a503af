import { describe, expect, it } from 'vitest';
import { installRecordingBridge } from '../testing';
import {
  MENU_BAR_VISIBLE_KEY,
  applyStoredMenuBarVisibility,
  menuBarVisible,
  setMenuBarVisible,
} from './menuBarVisibility';

describe('menu bar visibility', () => {
  it.each([
    [null, true],
    ['true', true],
    ['false', false],
    ['False', true],
    ['0', true],
    ['', true],
  ])('stored %j reads as visible: %s', (stored, visible) => {
    if (stored !== null) localStorage.setItem(MENU_BAR_VISIBLE_KEY, stored);
    expect(menuBarVisible()).toBe(visible);
  });

  it('applies a choice natively before storing it, and stores nothing when refused', async () => {
    let refuse = false;
    const bridge = installRecordingBridge(() => {
      if (refuse) throw 'Plumdial menu bar is unavailable';
      return null;
    });
    await setMenuBarVisible(false);
    expect(localStorage.getItem(MENU_BAR_VISIBLE_KEY)).toBe('false');
    refuse = true;
    await expect(setMenuBarVisible(true)).rejects.toBe('Plumdial menu bar is unavailable');
    expect(localStorage.getItem(MENU_BAR_VISIBLE_KEY)).toBe('false');
    expect(bridge.argsOf('set_menu_bar_visible')).toEqual([{ visible: false }, { visible: true }]);
  });

  it('applies the stored choice at start, ignoring a refusal', async () => {
    localStorage.setItem(MENU_BAR_VISIBLE_KEY, 'false');
    const bridge = installRecordingBridge(() => {
      throw 'Plumdial menu bar is unavailable';
    });
    await expect(applyStoredMenuBarVisibility()).resolves.toBeUndefined();
    localStorage.removeItem(MENU_BAR_VISIBLE_KEY);
    await applyStoredMenuBarVisibility();
    expect(bridge.argsOf('set_menu_bar_visible')).toEqual([{ visible: false }, { visible: true }]);
  });

  it('still stores the choice outside the shell', async () => {
    await setMenuBarVisible(false);
    expect(menuBarVisible()).toBe(false);
  });
});
