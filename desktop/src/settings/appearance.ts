// The appearance preference: light, dark, black or the system's scheme,
// applied to the document (its data-appearance attribute, which the style
// sheet keys its colours on) and to the native window's theme. Theme
// applications are chained, so they reach the window in the order asked.
import { readStored, writeStored } from '../lib';

export const APPEARANCES = ['light', 'dark', 'black', 'system'] as const;
export type AppearancePreference = (typeof APPEARANCES)[number];
export type ResolvedAppearance = 'light' | 'dark' | 'black';
export type NativeTheme = 'light' | 'dark' | null;
export type NativeThemeApplier = (theme: NativeTheme) => Promise<unknown>;

export const APPEARANCE_KEY = 'venna:appearance:v1';
const DARK_QUERY = '(prefers-color-scheme: dark)';

/** Any stored text but the four names, and none, reads as the system's scheme. */
export function readAppearance(value: string | null): AppearancePreference {
  return value === 'light' || value === 'dark' || value === 'black' ? value : 'system';
}

export function resolveAppearance(preference: AppearancePreference, systemDark: boolean): ResolvedAppearance {
  if (preference === 'system') return systemDark ? 'dark' : 'light';
  return preference;
}

/** The window follows the system by itself for `system`; black is a dark window. */
export function nativeTheme(preference: AppearancePreference): NativeTheme {
  if (preference === 'system') return null;
  return preference === 'light' ? 'light' : 'dark';
}

export interface AppearanceEnvironment {
  document: Document;
  window: Window;
}

export class AppearanceStore {
  private preference: AppearancePreference = 'system';
  private readonly subscribers = new Set<() => void>();
  private applier: NativeThemeApplier = () => Promise.resolve();
  private chain: Promise<unknown> = Promise.resolve();
  private env: AppearanceEnvironment | null = null;

  /** Reads the stored choice, applies it, and follows the system and other documents; answers the way to stop. */
  initialize(applier: NativeThemeApplier, env: AppearanceEnvironment = { document, window }): () => void {
    this.applier = applier;
    this.env = env;
    this.preference = readAppearance(readStored(APPEARANCE_KEY));
    this.paint();
    const query = env.window.matchMedia?.(DARK_QUERY);
    const onScheme = () => {
      if (this.preference === 'system') this.paint();
    };
    query?.addEventListener?.('change', onScheme);
    const onStorage = (event: StorageEvent) => {
      if (event.key !== APPEARANCE_KEY && event.key !== null) return;
      this.preference = readAppearance(event.key === null ? null : event.newValue);
      this.paint();
      this.notify();
      this.applyNative(this.preference).catch(() => {});
    };
    env.window.addEventListener('storage', onStorage);
    this.applyNative(this.preference).catch(() => {});
    return () => {
      query?.removeEventListener?.('change', onScheme);
      env.window.removeEventListener('storage', onStorage);
    };
  }

  current = (): AppearancePreference => this.preference;

  subscribe = (subscriber: () => void): (() => void) => {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  };

  /** Applies the choice at once, then to the window; stored only once the window took it. */
  async set(preference: AppearancePreference): Promise<void> {
    const previous = this.preference;
    this.preference = preference;
    this.paint();
    this.notify();
    try {
      await this.applyNative(preference);
    } catch (error) {
      if (this.preference === preference) {
        this.preference = previous;
        this.paint();
        this.notify();
      }
      throw error;
    }
    writeStored(APPEARANCE_KEY, preference);
  }

  private applyNative(preference: AppearancePreference): Promise<unknown> {
    const run = this.chain.then(
      () => this.applier(nativeTheme(preference)),
      () => this.applier(nativeTheme(preference)),
    );
    this.chain = run.catch(() => {});
    return run;
  }

  private paint(): void {
    const env = this.env;
    if (!env) return;
    const dark = env.window.matchMedia?.(DARK_QUERY).matches ?? false;
    env.document.documentElement.setAttribute('data-appearance', resolveAppearance(this.preference, dark));
  }

  private notify(): void {
    for (const subscriber of this.subscribers) subscriber();
  }
}

/** The page's one store: boot initialises it, the settings panel reads and sets it. */
export const appearanceStore = new AppearanceStore();
