import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AUTO_CHECK_DELAY_MS,
  AUTO_CHECK_INTERVAL_MS,
  AUTO_CHECK_KEY,
  createUpdateController,
  startAutomaticChecks,
  statusText,
  type UpdateState,
} from './controller';
import type { DownloadEvent, FoundUpdate, NativeUpdater } from './nativeUpdater';
import { readDownloadEvent, shellUpdater } from './nativeUpdater';
import { texts } from './texts';

/** A native updater whose answers the test sets; it records what was asked of it. */
interface FakeNative {
  found: FoundUpdate | null;
  checkFails: boolean;
  installEvents: DownloadEvent[];
  installFails: boolean;
  restartFails: boolean;
  calls: string[];
  updater: NativeUpdater;
}

function fakeNative(): FakeNative {
  const calls: string[] = [];
  const native: FakeNative = {
    found: null as FoundUpdate | null,
    checkFails: false,
    installEvents: [] as DownloadEvent[],
    installFails: false,
    restartFails: false,
    calls,
    updater: {
      async check() {
        calls.push('check');
        if (native.checkFails) throw new Error('offline');
        return native.found;
      },
      async downloadAndInstall(onEvent: (event: DownloadEvent) => void) {
        calls.push('install');
        for (const event of native.installEvents) onEvent(event);
        if (native.installFails) throw new Error('The update’s signature does not match the archive');
      },
      async restart() {
        calls.push('restart');
        if (native.restartFails) throw new Error('no');
      },
    },
  };
  return native;
}

const update = (version: string, installedBySystem = false): FoundUpdate => ({
  version,
  body: 'Faster week view.',
  installedBySystem,
});

beforeEach(() => localStorage.clear());

describe('check', () => {
  it('offers a newer version and says so when there is none', async () => {
    const native = fakeNative();
    const controller = createUpdateController(native.updater, '0.1.19', () => 1234);
    await controller.check();
    expect(controller.getSnapshot()).toMatchObject({ status: 'current', message: texts.latest, lastChecked: 1234 });
    native.found = update('0.2.0');
    await controller.check();
    expect(controller.getSnapshot()).toMatchObject({
      status: 'available',
      version: '0.2.0',
      notes: 'Faster week view.',
      message: undefined,
    });
  });

  it('keeps an offered update when a manual check fails, and is silent when an automatic one fails', async () => {
    const native = fakeNative();
    const controller = createUpdateController(native.updater, '0.1.19');
    native.checkFails = true;
    await controller.check(false);
    expect(controller.getSnapshot()).toMatchObject({ status: 'error', message: undefined });
    await controller.check(true);
    expect(controller.getSnapshot()).toMatchObject({ status: 'error', message: texts.checkFailed });
    native.checkFails = false;
    native.found = update('0.2.0');
    await controller.check();
    native.checkFails = true;
    await controller.check(true);
    expect(controller.getSnapshot()).toMatchObject({
      status: 'available',
      version: '0.2.0',
      message: texts.checkFailed,
    });
  });

  it('does nothing while the confirmation is open, nor automatically when turned off', async () => {
    const native = fakeNative();
    native.found = update('0.2.0');
    const controller = createUpdateController(native.updater, '0.1.19');
    await controller.check();
    controller.requestInstall();
    await controller.check();
    expect(native.calls).toEqual(['check']);
    controller.cancelInstall();
    controller.setAutoCheck(false);
    expect(localStorage.getItem(AUTO_CHECK_KEY)).toBe('false');
    await controller.check(false);
    expect(native.calls).toEqual(['check']);
    await controller.check(true);
    expect(native.calls).toEqual(['check', 'check']);
  });

  it('reads the preference: only the text false turns checks off', () => {
    const native = fakeNative();
    for (const [stored, on] of [
      [null, true],
      ['false', false],
      ['true', true],
      ['FALSE', true],
      ['', true],
    ] as const) {
      if (stored === null) localStorage.removeItem(AUTO_CHECK_KEY);
      else localStorage.setItem(AUTO_CHECK_KEY, stored);
      expect(createUpdateController(native.updater, '0.1.19').getSnapshot().autoCheck).toBe(on);
    }
  });

  it('keeps the banner dismissed for the same version and brings it back for a newer one', async () => {
    const native = fakeNative();
    native.found = update('0.2.0');
    const controller = createUpdateController(native.updater, '0.1.19');
    await controller.check();
    controller.dismiss();
    await controller.check();
    expect(controller.getSnapshot().dismissed).toBe(true);
    native.found = update('0.2.1');
    await controller.check();
    expect(controller.getSnapshot()).toMatchObject({ dismissed: false, version: '0.2.1' });
  });

  it('leaves an update of the system’s package manager to the system', async () => {
    const native = fakeNative();
    native.found = update('0.2.0', true);
    const controller = createUpdateController(native.updater, '0.1.19');
    await controller.check();
    expect(controller.getSnapshot()).toMatchObject({ status: 'available', message: texts.systemUpdate('0.2.0') });
    controller.requestInstall();
    await controller.install();
    expect(controller.getSnapshot().confirming).toBe(false);
    expect(native.calls).toEqual(['check']);
  });
});

describe('install', () => {
  async function offered(native: ReturnType<typeof fakeNative>) {
    native.found = update('0.2.0');
    const controller = createUpdateController(native.updater, '0.1.19');
    await controller.check();
    controller.requestInstall();
    return controller;
  }

  it('reports progress capped at 99 until the download finished, then restarts', async () => {
    const native = fakeNative();
    const controller = await offered(native);
    const seen: Array<Pick<UpdateState, 'status' | 'progress'>> = [];
    controller.subscribe(() => {
      const { status, progress } = controller.getSnapshot();
      seen.push({ status, progress });
    });
    native.installEvents = [
      { event: 'Started', data: { contentLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 500 } },
      { event: 'Progress', data: { chunkLength: 499 } },
      { event: 'Progress', data: { chunkLength: 1 } },
      { event: 'Finished' },
    ];
    await controller.install();
    expect(seen).toEqual([
      { status: 'downloading', progress: undefined },
      { status: 'downloading', progress: 50 },
      { status: 'downloading', progress: 99 },
      { status: 'downloading', progress: 99 },
      { status: 'installing', progress: 100 },
      { status: 'ready', progress: 100 },
    ]);
    expect(controller.getSnapshot().message).toBe(texts.restarting);
    expect(native.calls).toEqual(['check', 'install', 'restart']);
  });

  it('shows no percentage when the length is unknown', async () => {
    const native = fakeNative();
    const controller = await offered(native);
    const progress: Array<number | undefined> = [];
    controller.subscribe(() => progress.push(controller.getSnapshot().progress));
    native.installEvents = [
      { event: 'Started', data: {} },
      { event: 'Progress', data: { chunkLength: 10 } },
    ];
    await controller.install();
    expect(progress.slice(0, 2)).toEqual([undefined, undefined]);
  });

  it('returns to the offer when the install fails, with the running version still there', async () => {
    const native = fakeNative();
    const controller = await offered(native);
    native.installFails = true;
    await controller.install();
    expect(controller.getSnapshot()).toMatchObject({
      status: 'available',
      confirming: false,
      message: texts.installFailed,
    });
    expect(native.calls).not.toContain('restart');
  });

  it('after a failed restart only restarts again, without a second download', async () => {
    const native = fakeNative();
    const controller = await offered(native);
    native.restartFails = true;
    await controller.install();
    expect(controller.getSnapshot()).toMatchObject({
      status: 'ready',
      confirming: false,
      message: texts.restartFailed,
    });
    await controller.check();
    expect(native.calls.filter((call) => call === 'check')).toHaveLength(1);
    native.restartFails = false;
    controller.requestInstall();
    await controller.install();
    expect(native.calls).toEqual(['check', 'install', 'restart', 'restart']);
  });

  it('refuses to close or start over while busy', async () => {
    const native = fakeNative();
    const controller = await offered(native);
    let finish = () => {};
    native.updater.downloadAndInstall = () => new Promise<void>((resolve) => (finish = resolve));
    const running = controller.install();
    controller.cancelInstall();
    controller.dismiss();
    await controller.check();
    expect(controller.getSnapshot()).toMatchObject({ status: 'downloading', confirming: true, dismissed: false });
    finish();
    await running;
    expect(controller.getSnapshot().status).toBe('ready');
  });
});

describe('status text', () => {
  const base: UpdateState = {
    status: 'idle',
    currentVersion: '0.1.19',
    autoCheck: true,
    confirming: false,
    dismissed: false,
    installedBySystem: false,
  };
  it.each([
    [{ status: 'checking', message: 'x' }, texts.checking],
    [{ status: 'downloading' }, 'Downloading update…'],
    [{ status: 'downloading', progress: 42 }, 'Downloading update… 42%'],
    [{ status: 'installing', message: 'x' }, texts.installing],
    [{ status: 'available', message: 'Hello.', version: '0.2.0' }, 'Hello.'],
    [{ status: 'available', version: '0.2.0' }, 'Plumdial 0.2.0 is ready to install.'],
    [{}, texts.quiet],
  ] as Array<[Partial<UpdateState>, string]>)('%o → %s', (change, text) => {
    expect(statusText({ ...base, ...change })).toBe(text);
  });
});

describe('automatic checks', () => {
  afterEach(() => vi.useRealTimers());

  it('check 10 seconds after start, then every 6 hours, quietly, until cancelled', () => {
    vi.useFakeTimers();
    const check = vi.fn(async () => {});
    const controller = { ...createUpdateController(fakeNative().updater, '0.1.19'), check };
    const cancel = startAutomaticChecks(controller);
    vi.advanceTimersByTime(AUTO_CHECK_DELAY_MS - 1);
    expect(check).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(check).toHaveBeenCalledWith(false);
    vi.advanceTimersByTime(AUTO_CHECK_INTERVAL_MS * 2);
    expect(check).toHaveBeenCalledTimes(3);
    cancel();
    vi.advanceTimersByTime(AUTO_CHECK_INTERVAL_MS * 2);
    expect(check).toHaveBeenCalledTimes(3);
  });
});

describe('the shell’s updater', () => {
  it('fails outside the shell with the sentence for it', async () => {
    await expect(shellUpdater.check()).rejects.toThrow(texts.outsideShell);
  });

  it('relays the shell’s progress events and stops listening afterwards', async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    window.__PLUMDIAL__ = {
      async invoke(command) {
        if (command === 'updater_check') return { version: '0.2.0', body: 'Notes', installedBySystem: false };
        if (command === 'updater_install') {
          const emit = handlers.get('updater://progress');
          emit?.({ event: 'Started', data: { contentLength: 10 } });
          emit?.({ event: 'Progress', data: { chunkLength: 10 } });
          emit?.({ event: 'Bogus' });
          emit?.({ event: 'Finished', data: {} });
        }
        return null;
      },
      listen(event, handler) {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
    };
    try {
      await expect(shellUpdater.check()).resolves.toEqual({
        version: '0.2.0',
        body: 'Notes',
        installedBySystem: false,
      });
      const events: DownloadEvent[] = [];
      await shellUpdater.downloadAndInstall((event) => events.push(event));
      expect(events.map((event) => event.event)).toEqual(['Started', 'Progress', 'Finished']);
      expect(handlers.size).toBe(0);
    } finally {
      delete window.__PLUMDIAL__;
    }
    expect(readDownloadEvent({ event: 'Started', data: { contentLength: null } })).toEqual({
      event: 'Started',
      data: {},
    });
  });
});
