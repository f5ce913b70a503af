// The user's choice to show or hide the status-bar item. It is not per user
// and survives sign-out; only the text `false` hides the item.
import { invoke } from '../native';
import { readStored, writeStored } from '../lib';

export const MENU_BAR_VISIBLE_KEY = 'venna:menu-bar-visible:v1';

export function menuBarVisible(): boolean {
  return readStored(MENU_BAR_VISIBLE_KEY) !== 'false';
}

/** Applies the choice to the native item, then stores it; a refusal is not stored and reaches the caller. */
export async function setMenuBarVisible(visible: boolean): Promise<void> {
  await invoke('set_menu_bar_visible', { visible });
  writeStored(MENU_BAR_VISIBLE_KEY, visible ? 'true' : 'false');
}

/** At start the native item is hidden until told otherwise. */
export function applyStoredMenuBarVisibility(): Promise<void> {
  // Nothing to tell the user: the settings switch shows the stored choice and can apply it again.
  return setMenuBarVisible(menuBarVisible()).catch(() => {});
}

/** The platform object's `menuBar`. */
export interface MenuBarPreference {
  visible: () => boolean;
  setVisible: (visible: boolean) => Promise<void>;
}

export const menuBarPreference: MenuBarPreference = {
  visible: menuBarVisible,
  setVisible: setMenuBarVisible,
};
