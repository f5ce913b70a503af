// Local storage may be missing, full, or refused by the browser's privacy
// settings (even touching `window.localStorage` can throw). Preferences are
// never worth a failed start, so reads fall back and writes are dropped.

function store(): Storage | null {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readStored(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // Quota or privacy refusal: the preference lives for this page only.
  }
}

/** Prefix of every stored calendar snapshot, one key per user id. */
export const FEED_SNAPSHOT_PREFIX = 'venna:calendar:v1:';

/** Removes every stored calendar snapshot, whoever it belongs to. */
export function removeFeedSnapshots(): void {
  const storage = store();
  if (!storage) return;
  try {
    // Collected first: removing while walking the indices would skip keys.
    const keys: string[] = [];
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key?.startsWith(FEED_SNAPSHOT_PREFIX)) keys.push(key);
    }
    for (const key of keys) storage.removeItem(key);
  } catch {
    // Storage refused: nothing more can be removed now.
  }
}
