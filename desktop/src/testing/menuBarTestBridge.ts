// A recording stand-in for the object the native shell injects before page
// scripts run: the boundary of the web UI, so tests of the feed and reminder
// modules can see exactly what would cross it.
import type { NativeBridge } from '../native';

export interface RecordingBridge {
  calls: Array<{ command: string; args: Record<string, unknown> | undefined }>;
  /** The arguments of every call of one command, in order. */
  argsOf(command: string): Array<Record<string, unknown> | undefined>;
  emit(event: string, payload: unknown): void;
  listeners(event: string): number;
}

type Answer = (command: string, args: Record<string, unknown> | undefined) => unknown;

export function installRecordingBridge(answer: Answer = () => null): RecordingBridge {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const recording: RecordingBridge = {
    calls: [],
    argsOf: (command) => recording.calls.filter((call) => call.command === command).map((call) => call.args),
    emit: (event, payload) => handlers.get(event)?.forEach((handler) => handler(payload)),
    listeners: (event) => handlers.get(event)?.size ?? 0,
  };
  const bridge: NativeBridge = {
    async invoke(command, args) {
      recording.calls.push({ command, args });
      return answer(command, args);
    },
    listen(event, handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
  };
  window.__PLUMDIAL__ = bridge;
  return recording;
}

/** A promise with its resolve and reject at hand, for holding a native answer back. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
