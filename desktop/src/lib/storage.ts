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

// The calendar snapshots belong to the feed cache; sign-out and the start-up check
// remove them all through it.
export { SNAPSHOT_PREFIX as FEED_SNAPSHOT_PREFIX, removeAllSnapshots as removeFeedSnapshots } from '../calendar/feed';
