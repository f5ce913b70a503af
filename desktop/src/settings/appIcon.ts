// The platform object's `appIcon`: the shell's icon choice through its
// get_app_icon and set_app_icon commands. Only the desktop build has one.
import { invoke, isDesktopShell } from '../native';

export interface AppIconController {
  get: () => Promise<string>;
  set: (id: string) => Promise<void>;
  /** Whether the desktop shows a running window's icon (Wayland compositors show the launcher's). */
  shown?: () => Promise<boolean>;
}

export function createAppIconController(): AppIconController | undefined {
  if (!isDesktopShell()) return undefined;
  return {
    get: async () => (await invoke('get_app_icon', {})) ?? 'default',
    set: async (icon) => {
      await invoke('set_app_icon', { icon });
    },
    shown: async () => (await invoke('app_icon_shown', {})) !== false,
  };
}
