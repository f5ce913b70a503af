import { beforeEach, describe, expect, it } from 'vitest';
import { APPEARANCE_KEY, AppearanceStore, nativeTheme, readAppearance, resolveAppearance } from './appearance';

/** A window whose colour-scheme query the test flips. */
function fakeWindow(dark: boolean) {
  const schemeListeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, listener: () => void) => schemeListeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => schemeListeners.delete(listener),
  };
  const win = Object.create(window) as Window;
  Object.defineProperty(win, 'matchMedia', { value: () => query });
  return {
    win,
    setDark(next: boolean) {
      dark = next;
      for (const listener of schemeListeners) listener();
    },
  };
}

const attribute = () => document.documentElement.getAttribute('data-appearance');

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-appearance');
});

describe('reading and resolving the preference', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['black', 'black'],
    ['system', 'system'],
    [null, 'system'],
    ['Dark', 'system'],
    ['{"corrupt":', 'system'],
  ])('stored %j reads as %s', (stored, expected) => {
    expect(readAppearance(stored)).toBe(expected);
  });

  it('resolves the system to the scheme and maps the window theme', () => {
    expect(resolveAppearance('system', true)).toBe('dark');
    expect(resolveAppearance('system', false)).toBe('light');
    expect(resolveAppearance('black', false)).toBe('black');
    expect([nativeTheme('system'), nativeTheme('black'), nativeTheme('light'), nativeTheme('dark')]).toEqual([
      null,
      'dark',
      'light',
      'dark',
    ]);
  });
});

describe('AppearanceStore', () => {
  it('applies the stored choice at start, follows the system only for system, and other documents', () => {
    localStorage.setItem(APPEARANCE_KEY, 'system');
    const themes: unknown[] = [];
    const { win, setDark } = fakeWindow(false);
    const store = new AppearanceStore();
    const stop = store.initialize(async (theme) => void themes.push(theme), { document, window: win });
    expect(attribute()).toBe('light');
    setDark(true);
    expect(attribute()).toBe('dark');

    const seen: string[] = [];
    store.subscribe(() => seen.push(store.current()));
    win.dispatchEvent(new StorageEvent('storage', { key: APPEARANCE_KEY, newValue: 'black' }));
    expect(attribute()).toBe('black');
    expect(seen).toEqual(['black']);
    setDark(false);
    expect(attribute()).toBe('black');
    win.dispatchEvent(new StorageEvent('storage', { key: APPEARANCE_KEY, newValue: null }));
    expect(attribute()).toBe('light');
    stop();
    return Promise.resolve().then(() => expect(themes[0]).toBe(null));
  });

  it('stores a choice once the window took it, and reaches the window in the order asked', async () => {
    const applied: unknown[] = [];
    const pending: (() => void)[] = [];
    const applier = (theme: unknown) =>
      new Promise<void>((resolve) =>
        pending.push(() => {
          applied.push(theme);
          resolve();
        }),
      );
    const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
    const { win } = fakeWindow(false);
    const store = new AppearanceStore();
    store.initialize(applier, { document, window: win });
    const dark = store.set('dark');
    const light = store.set('light');
    // Shown at once; the window waits its turn.
    expect(attribute()).toBe('light');
    await flush();
    expect(pending).toHaveLength(1);
    expect(localStorage.getItem(APPEARANCE_KEY)).toBe(null);
    for (let i = 0; i < 3; i += 1) {
      pending[i]?.();
      await flush();
    }
    await Promise.all([dark, light]);
    expect(applied).toEqual([null, 'dark', 'light']);
    expect(localStorage.getItem(APPEARANCE_KEY)).toBe('light');
  });

  it('brings the previous choice back and stores nothing when the window refuses', async () => {
    localStorage.setItem(APPEARANCE_KEY, 'light');
    const { win } = fakeWindow(false);
    const store = new AppearanceStore();
    let refuse = false;
    store.initialize(() => (refuse ? Promise.reject(new Error('no theme')) : Promise.resolve()), {
      document,
      window: win,
    });
    refuse = true;
    const seen: string[] = [];
    store.subscribe(() => seen.push(store.current()));
    await expect(store.set('dark')).rejects.toThrow('no theme');
    expect(store.current()).toBe('light');
    expect(attribute()).toBe('light');
    expect(seen).toEqual(['dark', 'light']);
    expect(localStorage.getItem(APPEARANCE_KEY)).toBe('light');
  });
});
