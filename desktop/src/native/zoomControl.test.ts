import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NativeBridge } from './shell';
import { TITLEBAR_PROPERTY, startZoom } from './zoomControl';

const KEY = 'venna-desktop-zoom';

function titlebar(): number {
  return parseFloat(document.documentElement.style.getPropertyValue(TITLEBAR_PROPERTY));
}

function press(key: string, mods: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, ctrlKey: true, cancelable: true, bubbles: true, ...mods });
  window.dispatchEvent(event);
  return event;
}

function installBridge(): string[] {
  const factors: string[] = [];
  const bridge: NativeBridge = {
    invoke: async (command, args) => {
      factors.push(`${command} ${JSON.stringify(args)}`);
      return null;
    },
    listen: () => () => {},
  };
  window.__PLUMDIAL__ = bridge;
  return factors;
}

let stop: (() => void) | undefined;
afterEach(() => {
  stop?.();
  stop = undefined;
});

describe('zoom at start-up', () => {
  it.each([
    [null, 100, 64],
    ['74', 100, 64],
    ['151', 100, 64],
    ['lots', 100, 64],
    ['75', 75, 85.333],
    ['150', 150, 42.667],
  ])('stored %j applies and stores %d', (stored, zoom, px) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    stop = startZoom();
    expect(localStorage.getItem(KEY)).toBe(String(zoom));
    expect(titlebar()).toBeCloseTo(px, 3);
  });

  it('starts at 100 when local storage cannot be read or written', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    stop = startZoom();
    expect(titlebar()).toBe(64);
    expect(press('=').defaultPrevented).toBe(true);
    expect(titlebar()).toBeCloseTo(64 / 1.1, 6);
  });
});

describe('zoom keys', () => {
  it('steps from a stored value that is not a multiple of 10 and clamps at the limits', () => {
    localStorage.setItem(KEY, '85');
    stop = startZoom();
    press('-');
    expect(localStorage.getItem(KEY)).toBe('75');
    press('=');
    press('+', { shiftKey: true });
    expect(localStorage.getItem(KEY)).toBe('95');
    press('0');
    expect(localStorage.getItem(KEY)).toBe('100');
  });

  it('suppresses the key at the upper limit and still applies the zoom', () => {
    localStorage.setItem(KEY, '150');
    const calls = installBridge();
    stop = startZoom();
    localStorage.setItem(KEY, 'tampered');
    const event = press('=');
    expect(event.defaultPrevented).toBe(true);
    expect(localStorage.getItem(KEY)).toBe('150');
    expect(calls).toEqual(['webview_set_zoom {"factor":1.5}', 'webview_set_zoom {"factor":1.5}']);
  });

  it.each([
    ['Ctrl+Alt+=', '=', { altKey: true }],
    ['Ctrl+Meta+-', '-', { metaKey: true }],
    ['= without Ctrl', '=', { ctrlKey: false }],
    ['Ctrl+S', 's', {}],
  ])('%s passes through', (_name, key, mods) => {
    stop = startZoom();
    const calls = installBridge();
    const event = press(key, mods);
    expect(event.defaultPrevented).toBe(false);
    expect(localStorage.getItem(KEY)).toBe('100');
    expect(calls).toEqual([]);
  });

  it('sets the web view zoom factor only inside the shell', () => {
    const calls = installBridge();
    stop = startZoom();
    press('-');
    press('-');
    expect(calls).toEqual([
      'webview_set_zoom {"factor":1}',
      'webview_set_zoom {"factor":0.9}',
      'webview_set_zoom {"factor":0.8}',
    ]);
  });

  it('stops listening once removed', () => {
    stop = startZoom();
    stop();
    expect(press('=').defaultPrevented).toBe(false);
    expect(localStorage.getItem(KEY)).toBe('100');
  });
});
