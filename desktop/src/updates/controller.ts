// The update controller: one instance drives the banner, the dialog and the settings section. The
// state is a snapshot replaced on every change; observers are told after each replacement.
import { readStored, writeStored } from '../lib';
import type { FoundUpdate, NativeUpdater } from './nativeUpdater';
import { texts } from './texts';

export const AUTO_CHECK_KEY = 'venna:updates:auto:v1';

export type UpdateStatus =
  'idle' | 'checking' | 'available' | 'current' | 'error' | 'downloading' | 'installing' | 'ready';

export interface UpdateState {
  status: UpdateStatus;
  currentVersion: string;
  autoCheck: boolean;
  confirming: boolean;
  dismissed: boolean;
  version?: string;
  notes?: string;
  lastChecked?: number;
  progress?: number;
  message?: string;
  /** The offered version comes through the system's software updates, not from Plumdial. */
  installedBySystem: boolean;
}

export function isBusy(state: UpdateState): boolean {
  return state.status === 'downloading' || state.status === 'installing';
}

/** The status line of the settings section and the dialog; the first match wins. */
export function statusText(state: UpdateState): string {
  if (state.status === 'checking') return texts.checking;
  if (state.status === 'downloading')
    return state.progress === undefined ? texts.downloading : texts.downloadingPercent(state.progress);
  if (state.status === 'installing') return texts.installing;
  if (state.message) return state.message;
  if (state.version) return texts.readyToInstall(state.version);
  return texts.quiet;
}

export interface UpdateController {
  getSnapshot(): UpdateState;
  subscribe(listener: () => void): () => void;
  check(manual?: boolean): Promise<void>;
  setAutoCheck(on: boolean): void;
  requestInstall(): void;
  cancelInstall(): void;
  dismiss(): void;
  install(): Promise<void>;
}

export function createUpdateController(
  native: NativeUpdater,
  currentVersion: string,
  now: () => number = Date.now,
): UpdateController {
  let state: UpdateState = {
    status: 'idle',
    currentVersion,
    autoCheck: readStored(AUTO_CHECK_KEY) !== 'false',
    confirming: false,
    dismissed: false,
    installedBySystem: false,
  };
  const listeners = new Set<() => void>();
  let busy = false;
  let installed = false;
  let handle: FoundUpdate | null = null;
  let dismissedVersion: string | undefined;

  const set = (change: Partial<UpdateState>) => {
    state = { ...state, ...change };
    for (const listener of [...listeners]) listener();
  };
  // Only an update Plumdial installs itself can be confirmed.
  const installable = () => installed || (handle !== null && !handle.installedBySystem);

  return {
    getSnapshot: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async check(manual = true) {
      if (busy || installed || state.confirming || (!manual && !state.autoCheck)) return;
      busy = true;
      set({ status: 'checking', message: undefined });
      try {
        const found = await native.check();
        // The previous handle is dropped when a different update is found.
        if (!found || !handle || found.version !== handle.version) handle = found;
        set({
          status: found ? 'available' : 'current',
          version: found?.version,
          notes: found?.body || undefined,
          lastChecked: now(),
          dismissed: found !== null && found.version === dismissedVersion,
          installedBySystem: found?.installedBySystem ?? false,
          message: !found ? texts.latest : found.installedBySystem ? texts.systemUpdate(found.version) : undefined,
        });
      } catch {
        set({
          status: handle ? 'available' : 'error',
          message: manual
            ? texts.checkFailed
            : handle?.installedBySystem
              ? texts.systemUpdate(handle.version)
              : undefined,
        });
      } finally {
        busy = false;
      }
    },
    setAutoCheck(on) {
      writeStored(AUTO_CHECK_KEY, on ? 'true' : 'false');
      set({ autoCheck: on });
    },
    requestInstall() {
      if (!busy && installable()) set({ confirming: true });
    },
    cancelInstall() {
      if (!busy) set({ confirming: false });
    },
    dismiss() {
      if (busy) return;
      dismissedVersion = state.version;
      set({ dismissed: true });
    },
    async install() {
      if (busy || !state.confirming || !installable()) return;
      busy = true;
      try {
        if (!installed) {
          set({ status: 'downloading', progress: undefined, message: undefined });
          let total: number | undefined;
          let received = 0;
          await native.downloadAndInstall((event) => {
            if (event.event === 'Started') {
              total = event.data.contentLength;
              received = 0;
            } else if (event.event === 'Progress') {
              received += event.data.chunkLength;
              // Never 100 before the download is finished.
              set({ progress: total ? Math.min(99, Math.round((received / total) * 100)) : undefined });
            } else {
              set({ status: 'installing', progress: 100 });
            }
          });
          installed = true;
        }
        set({ status: 'ready', progress: 100, message: texts.restarting });
        await native.restart();
      } catch {
        set({
          status: installed ? 'ready' : 'available',
          confirming: false,
          message: installed ? texts.restartFailed : texts.installFailed,
        });
      } finally {
        busy = false;
      }
    },
  };
}

export const AUTO_CHECK_DELAY_MS = 10_000;
export const AUTO_CHECK_INTERVAL_MS = 21_600_000;

/** The automatic checks: once 10 seconds after start, then every 6 hours. Returns the cancel. */
export function startAutomaticChecks(controller: UpdateController): () => void {
  const run = () => void controller.check(false);
  let interval: ReturnType<typeof setInterval> | undefined;
  const first = setTimeout(() => {
    run();
    interval = setInterval(run, AUTO_CHECK_INTERVAL_MS);
  }, AUTO_CHECK_DELAY_MS);
  return () => {
    clearTimeout(first);
    if (interval !== undefined) clearInterval(interval);
  };
}
