// The shell's updater: check, download and install with progress events, and the restart.
import { invoke, isDesktopShell, listen } from '../native';
import { texts } from './texts';

export const PROGRESS_EVENT = 'updater://progress';

export interface FoundUpdate {
  version: string;
  /** The release notes. */
  body: string;
  /** Installed by the system's package manager: the system installs the update, not Plumdial. */
  installedBySystem: boolean;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface NativeUpdater {
  /** Nothing when there is no newer version. */
  check(): Promise<FoundUpdate | null>;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
}

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error('The updater did not answer in time')), ms);
  });
  return Promise.race([work, expired]).finally(() => clearTimeout(timer));
}

export const CHECK_TIMEOUT_MS = 15_000;
export const INSTALL_TIMEOUT_MS = 120_000;

/** A progress payload as the shell sends it, or nothing when it is not one. */
export function readDownloadEvent(payload: unknown): DownloadEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { event, data } = payload as { event?: unknown; data?: Record<string, unknown> };
  if (event === 'Finished') return { event };
  if (event === 'Started') {
    const length = data?.contentLength;
    return { event, data: typeof length === 'number' && length >= 0 ? { contentLength: length } : {} };
  }
  if (event === 'Progress' && typeof data?.chunkLength === 'number')
    return { event, data: { chunkLength: data.chunkLength } };
  return null;
}

export const shellUpdater: NativeUpdater = {
  async check() {
    if (!isDesktopShell()) throw new Error(texts.outsideShell);
    const answer = (await withTimeout(invoke('updater_check', {}), CHECK_TIMEOUT_MS)) as Record<string, unknown> | null;
    if (!answer || typeof answer.version !== 'string') return null;
    return {
      version: answer.version,
      body: typeof answer.body === 'string' ? answer.body : '',
      installedBySystem: answer.installedBySystem === true,
    };
  },
  async downloadAndInstall(onEvent) {
    if (!isDesktopShell()) throw new Error(texts.outsideShell);
    const stop = listen(PROGRESS_EVENT, (payload) => {
      const event = readDownloadEvent(payload);
      if (event) onEvent(event);
    });
    try {
      await withTimeout(invoke('updater_install', {}), INSTALL_TIMEOUT_MS);
    } finally {
      stop();
    }
  },
  async restart() {
    await invoke('process_restart', {});
  },
};
