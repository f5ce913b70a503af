// The one place that knows how the native shell is reached. Inside the shell,
// `window.__PLUMDIAL__` exists before any page script runs; in a plain browser
// it does not, and every native call is skipped and resolves with nothing.

export interface NativeBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __PLUMDIAL__?: NativeBridge;
  }
}

export type WindowTheme = 'light' | 'dark' | null;

/** Command names with their argument objects and results. */
export interface NativeCommands {
  window_start_dragging: { args: Record<string, never>; result: null };
  /** Where the window's own controls are drawn (see windowControls.ts). */
  window_controls: { args: Record<string, never>; result: unknown };
  window_set_theme: { args: { theme: WindowTheme }; result: null };
  webview_set_zoom: { args: { factor: number }; result: null };
  opener_open_url: { args: { url: string }; result: null };
  deep_link_get_current: { args: Record<string, never>; result: string[] | null };
  process_restart: { args: Record<string, never>; result: null };
  updater_check: { args: Record<string, never>; result: unknown };
  updater_install: { args: Record<string, never>; result: null };
  sync_menu_bar: { args: { events: MenuBarEvent[] }; result: null };
  set_menu_bar_visible: { args: { visible: boolean }; result: null };
  sync_reminders: { args: { reminders: Reminder[] }; result: unknown };
  get_app_icon: { args: Record<string, never>; result: string };
  set_app_icon: { args: { icon: string }; result: null };
  app_icon_shown: { args: Record<string, never>; result: boolean };
}

/** One event the status-bar item may show; times in Unix seconds. */
export interface MenuBarEvent {
  id: string;
  title: string;
  start: number;
  end: number;
  color: string;
}

/** One scheduled system notification; `fireAt` in Unix seconds. */
export interface Reminder {
  id: string;
  title: string;
  body: string;
  fireAt: number;
}

export type NativeCommand = keyof NativeCommands;

export const DEEP_LINK_EVENT = 'deep-link://new-url';
export const DRAG_FAILURE_MESSAGE = 'Could not move the Plumdial window';

/** Schemes the system may open for us; anything else (javascript:, file:, app schemes) is refused. */
const EXTERNAL_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

function bridge(): NativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__PLUMDIAL__;
}

export function isDesktopShell(): boolean {
  return bridge() !== undefined;
}

/**
 * Runs a native command. Outside the shell it resolves with `undefined` and
 * nothing happens; inside, it rejects with the native error text.
 */
export async function invoke<C extends NativeCommand>(
  command: C,
  args: NativeCommands[C]['args'],
): Promise<NativeCommands[C]['result'] | undefined> {
  const native = bridge();
  if (!native) return undefined;
  // `await` inside the async function turns a bridge that throws synchronously
  // into a rejection, so callers only ever handle one failure path.
  return (await native.invoke(command, args)) as NativeCommands[C]['result'];
}

/** Subscribes to a native event; outside the shell nothing arrives. */
export function listen(event: string, handler: (payload: unknown) => void): () => void {
  const native = bridge();
  if (!native) return () => {};
  return native.listen(event, handler);
}

/**
 * Moves the frameless window with the pointer. Only the primary button drags, so
 * a context-menu press on a title strip leaves the window where it is.
 */
export async function startWindowDrag(event: { button: number }): Promise<void> {
  if (event.button !== 0 || !isDesktopShell()) return;
  try {
    await invoke('window_start_dragging', {});
  } catch (error) {
    console.error(DRAG_FAILURE_MESSAGE, error);
  }
}

export async function setWindowTheme(theme: WindowTheme): Promise<void> {
  await invoke('window_set_theme', { theme });
}

export async function setZoomFactor(factor: number): Promise<void> {
  await invoke('webview_set_zoom', { factor });
}

/** Opens a web, mail or phone link in the system's handler (a new tab in a browser). */
export async function openExternal(url: string): Promise<void> {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    throw new Error(`Not a link Plumdial can open: ${url}`);
  }
  if (!EXTERNAL_SCHEMES.has(parsed.protocol)) {
    throw new Error(`Not a link Plumdial can open: ${url}`);
  }
  if (isDesktopShell()) {
    await invoke('opener_open_url', { url: parsed.href });
    return;
  }
  window.open(parsed.href, '_blank', 'noopener,noreferrer');
}

function urlList(payload: unknown): string[] {
  return Array.isArray(payload) ? payload.filter((item): item is string => typeof item === 'string') : [];
}

/** The URLs the application was launched with; empty outside the shell or when there were none. */
export async function getLaunchUrls(): Promise<string[]> {
  return urlList(await invoke('deep_link_get_current', {}));
}

/**
 * Receives every later batch of opened URLs. Subscribe before asking for the
 * launch URLs, so a link that arrives in between is not lost.
 */
export function onDeepLink(handler: (urls: string[]) => void): () => void {
  return listen(DEEP_LINK_EVENT, (payload) => handler(urlList(payload)));
}

/** The shell's word that the calendar service it started stopped and could not be started again. */
export const SERVICE_LOST_EVENT = 'service-lost';

export function onServiceLost(handler: () => void): () => void {
  return listen(SERVICE_LOST_EVENT, () => handler());
}

export async function restart(): Promise<void> {
  await invoke('process_restart', {});
}
