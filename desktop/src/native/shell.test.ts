import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DEEP_LINK_EVENT,
  getLaunchUrls,
  invoke,
  isDesktopShell,
  onDeepLink,
  openExternal,
  setWindowTheme,
  setZoomFactor,
  startWindowDrag,
  type NativeBridge,
} from './shell';

interface FakeBridge extends NativeBridge {
  calls: Array<[string, Record<string, unknown> | undefined]>;
  emit(event: string, payload: unknown): void;
}

/** Stands in for the object the shell injects before page scripts run. */
function installBridge(answer: (command: string) => unknown = () => null): FakeBridge {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const fake: FakeBridge = {
    calls: [],
    async invoke(command, args) {
      fake.calls.push([command, args]);
      return answer(command);
    },
    listen(event, handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
    emit(event, payload) {
      handlers.get(event)?.forEach((handler) => handler(payload));
    },
  };
  window.__PLUMDIAL__ = fake;
  return fake;
}

describe('outside the shell', () => {
  let open: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    open = vi.fn();
    vi.stubGlobal('open', open);
  });

  it('skips every native call and resolves with nothing', async () => {
    expect(isDesktopShell()).toBe(false);
    await expect(invoke('window_set_theme', { theme: 'dark' })).resolves.toBeUndefined();
    await expect(startWindowDrag({ button: 0 })).resolves.toBeUndefined();
    await expect(setZoomFactor(1.2)).resolves.toBeUndefined();
    await expect(getLaunchUrls()).resolves.toEqual([]);
    expect(onDeepLink(() => {})).toBeTypeOf('function');
  });

  it('opens external links in a new tab without handing over the opener', async () => {
    await openExternal('https://example.com/terms');
    expect(open).toHaveBeenCalledWith('https://example.com/terms', '_blank', 'noopener,noreferrer');
  });
});

describe('inside the shell', () => {
  let errorLog: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    errorLog = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => errorLog.mockRestore());

  it.each([
    { button: 0, drags: true },
    { button: 1, drags: false },
    { button: 2, drags: false },
  ])('a press with button $button drags: $drags', async ({ button, drags }) => {
    const bridge = installBridge();
    expect(isDesktopShell()).toBe(true);
    await startWindowDrag({ button });
    expect(bridge.calls).toEqual(drags ? [['window_start_dragging', {}]] : []);
  });

  it('logs a refused drag with its error and nothing else', async () => {
    const refusal = new Error('Command not allowed: window_start_dragging');
    window.__PLUMDIAL__ = { invoke: () => Promise.reject(refusal), listen: () => () => {} };
    await expect(startWindowDrag({ button: 0 })).resolves.toBeUndefined();
    expect(errorLog).toHaveBeenCalledTimes(1);
    expect(errorLog).toHaveBeenCalledWith('Could not move the Plumdial window', refusal);
  });

  it('turns a bridge that throws synchronously into a rejection', async () => {
    window.__PLUMDIAL__ = {
      invoke: () => {
        throw new Error('bridge gone');
      },
      listen: () => () => {},
    };
    await expect(setWindowTheme('dark')).rejects.toThrow('bridge gone');
  });

  it('passes command arguments through unchanged', async () => {
    const bridge = installBridge();
    await setWindowTheme(null);
    await setZoomFactor(1.3);
    await openExternal('mailto:hello@example.com');
    expect(bridge.calls).toEqual([
      ['window_set_theme', { theme: null }],
      ['webview_set_zoom', { factor: 1.3 }],
      ['opener_open_url', { url: 'mailto:hello@example.com' }],
    ]);
  });

  it('opens links through the system opener, not a browser tab', async () => {
    const open = vi.fn();
    vi.stubGlobal('open', open);
    const bridge = installBridge();
    await openExternal('https://example.com/privacy');
    expect(bridge.calls).toEqual([['opener_open_url', { url: 'https://example.com/privacy' }]]);
    expect(open).not.toHaveBeenCalled();
  });

  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'app.plumdial.desktop://auth/callback', 'not a url'])(
    'refuses to open %s anywhere',
    async (url) => {
      const open = vi.fn();
      vi.stubGlobal('open', open);
      const bridge = installBridge();
      await expect(openExternal(url)).rejects.toThrow('Not a link Plumdial can open');
      expect(bridge.calls).toEqual([]);
      expect(open).not.toHaveBeenCalled();
    },
  );

  it.each([
    { answer: null, urls: [] },
    { answer: ['app.plumdial.desktop://auth/callback?code=a'], urls: ['app.plumdial.desktop://auth/callback?code=a'] },
    { answer: ['x://one', 7, null, 'x://two'], urls: ['x://one', 'x://two'] },
    { answer: 'x://not-a-list', urls: [] },
  ])('reads launch URLs from $answer', async ({ answer, urls }) => {
    const bridge = installBridge(() => answer);
    await expect(getLaunchUrls()).resolves.toEqual(urls);
    expect(bridge.calls).toEqual([['deep_link_get_current', {}]]);
  });

  it('delivers opened URLs until unsubscribed', () => {
    const bridge = installBridge();
    const received: string[][] = [];
    const unsubscribe = onDeepLink((urls) => received.push(urls));
    bridge.emit(DEEP_LINK_EVENT, ['x://first']);
    bridge.emit('menu-bar-refresh', null);
    unsubscribe();
    bridge.emit(DEEP_LINK_EVENT, ['x://second']);
    expect(received).toEqual([['x://first']]);
  });
});
