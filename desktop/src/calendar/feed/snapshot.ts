// The per-user snapshot of the last complete feed, kept in local storage so the
// window shows a calendar before the network answers.
//
// Storage is untrusted: it may be missing, full, refused, or hold text written
// by an older build or edited by hand. Anything unexpected is removed and read
// as "no snapshot"; nothing here ever throws.
import type { LocalDate } from '../time';
import { feedCoversMonth } from './grid';
import type { CalendarFeed, FeedAccount, FeedCalendar, FeedEvent, FeedSnapshot } from './types';

export const SNAPSHOT_PREFIX = 'venna:calendar:v1:';
export const MAX_SNAPSHOT_CHARS = 2_000_000;
export const MAX_SNAPSHOT_AGE_MS = 604_800_000;
/** Clock skew tolerated for a snapshot dated ahead of now. */
export const MAX_SNAPSHOT_AHEAD_MS = 60_000;

export interface SnapshotEnv {
  /** Null stands for storage that is unavailable. */
  storage?: Storage | null;
  now?: () => number;
}

function storageOf(env: SnapshotEnv): Storage | null {
  if (env.storage !== undefined) return env.storage;
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

const nowOf = (env: SnapshotEnv) => (env.now ?? Date.now)();

export function snapshotKey(cacheKey: string): string {
  return SNAPSHOT_PREFIX + cacheKey;
}

// ---- validation -----------------------------------------------------------

const LOCAL_DATE = /^\d{4}-\d{2}-\d{2}$/;

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => typeof value === 'object' && value !== null && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';
const isOptionalText = (value: unknown) => value === undefined || isText(value);

function isEventTime(value: unknown): boolean {
  if (!isRow(value)) return false;
  if (isText(value.date)) return true;
  return isText(value.dateTime) && Number.isFinite(Date.parse(value.dateTime));
}

function isAccount(value: unknown): boolean {
  return isRow(value) && isText(value.id) && isText(value.email);
}

function isCalendar(value: unknown): boolean {
  return (
    isRow(value) &&
    isText(value.id) &&
    isText(value.name) &&
    isText(value.accountId) &&
    isOptionalText(value.accessRole)
  );
}

const OPTIONAL_EVENT_TEXTS = ['color', 'colorId', 'location', 'description', 'timeZone', 'htmlLink'] as const;
const REQUIRED_EVENT_TEXTS = ['id', 'title', 'accountId', 'calendarId', 'googleEventId', 'calendarName'] as const;

function isEvent(value: unknown): boolean {
  if (!isRow(value)) return false;
  if (!REQUIRED_EVENT_TEXTS.every((member) => isText(value[member]))) return false;
  if (!isEventTime(value.start) || !isEventTime(value.end)) return false;
  // A null here is rejected on purpose: optional texts are absent, never null.
  if (!OPTIONAL_EVENT_TEXTS.every((member) => isOptionalText(value[member]))) return false;
  const minutes = value.notificationMinutes;
  return (
    minutes === undefined ||
    (Array.isArray(minutes) && minutes.every((m) => typeof m === 'number' && Number.isFinite(m)))
  );
}

/** The stored feed's shape, checked member by member before anything draws it. */
export function isValidSnapshotFeed(value: unknown): value is CalendarFeed {
  if (!isRow(value)) return false;
  const { accounts, calendars, errors, range, events } = value;
  return (
    Array.isArray(accounts) &&
    accounts.every(isAccount) &&
    Array.isArray(calendars) &&
    calendars.every(isCalendar) &&
    Array.isArray(errors) &&
    errors.every(isText) &&
    isRow(range) &&
    isText(range.from) &&
    LOCAL_DATE.test(range.from) &&
    isText(range.to) &&
    LOCAL_DATE.test(range.to) &&
    Array.isArray(events) &&
    events.every(isEvent)
  );
}

// ---- trimming -------------------------------------------------------------

/** The event members the first paint needs, in the order they are stored. */
const STORED_EVENT_MEMBERS = [
  'id',
  'title',
  'accountId',
  'calendarId',
  'googleEventId',
  'calendarName',
  'color',
  'colorId',
  'location',
  'description',
  'timeZone',
  'recurring',
  'reminderMinutes',
  'notificationMinutes',
  'htmlLink',
  'start',
  'end',
] as const;

function trimEvent(event: FeedEvent): FeedEvent {
  const kept: Row = {};
  for (const member of STORED_EVENT_MEMBERS) {
    // JSON drops undefined members, so absent stays absent.
    if (event[member] !== undefined) kept[member] = event[member];
  }
  return kept as FeedEvent;
}

/** Guests, guest details and members the service adds are never stored. */
export function trimFeed(feed: CalendarFeed): CalendarFeed {
  return {
    accounts: feed.accounts.map(({ id, email }): FeedAccount => ({ id, email })),
    calendars: feed.calendars.map(({ id, name, accountId, accessRole }): FeedCalendar => ({
      id,
      name,
      accountId,
      accessRole,
    })),
    events: feed.events.map(trimEvent),
    errors: [],
    range: { from: feed.range.from, to: feed.range.to },
  };
}

// ---- storage --------------------------------------------------------------

export function removeSnapshot(cacheKey: string | null | undefined, env: SnapshotEnv = {}): void {
  if (!cacheKey) return;
  try {
    storageOf(env)?.removeItem(snapshotKey(cacheKey));
  } catch {
    // Refused storage: the snapshot cannot be read back either.
  }
}

/** Removes every user's snapshot (sign-out, or no user at start-up). */
export function removeAllSnapshots(env: SnapshotEnv = {}): void {
  try {
    const storage = storageOf(env);
    if (!storage) return;
    // Collect first, then remove: browsers may renumber every key after a
    // removal (Chromium does), so walking the indices while removing skips some.
    const keys: string[] = [];
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key?.startsWith(SNAPSHOT_PREFIX)) keys.push(key);
    }
    for (const key of keys) storage.removeItem(key);
  } catch {
    // Refused storage: nothing more can be removed now.
  }
}

function parseSnapshot(text: string, cacheKey: string, now: number): CalendarFeed | null {
  if (text.length > MAX_SNAPSHOT_CHARS) return null;
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRow(record) || record.userId !== cacheKey) return null;
  const savedAt = record.savedAt;
  if (typeof savedAt !== 'number' || !Number.isFinite(savedAt)) return null;
  if (now - savedAt > MAX_SNAPSHOT_AGE_MS || savedAt > now + MAX_SNAPSHOT_AHEAD_MS) return null;
  return isValidSnapshotFeed(record.feed) ? record.feed : null;
}

/**
 * The stored feed for this user when it is sound, fresh and holds the month
 * grid of `date`. A broken or stale snapshot is removed; a sound one for
 * another month stays stored for when the user goes back.
 */
export function readSnapshot(
  cacheKey: string | null | undefined,
  date: LocalDate,
  env: SnapshotEnv = {},
): CalendarFeed | null {
  if (!cacheKey) return null;
  let feed: CalendarFeed | null;
  try {
    const storage = storageOf(env);
    if (!storage) return null;
    const text = storage.getItem(snapshotKey(cacheKey));
    if (text === null) return null;
    feed = parseSnapshot(text, cacheKey, nowOf(env));
  } catch {
    feed = null;
  }
  if (!feed) {
    removeSnapshot(cacheKey, env);
    return null;
  }
  return feedCoversMonth(feed, date) ? feed : null;
}

/**
 * Stores a complete feed for this user. A feed with errors is partial and never
 * replaces a complete snapshot; one too large or refused by storage leaves no
 * snapshot rather than an outdated one.
 */
export function writeSnapshot(cacheKey: string | null | undefined, feed: CalendarFeed, env: SnapshotEnv = {}): void {
  if (!cacheKey || !feed.range || feed.errors.length > 0) return;
  const record: FeedSnapshot = { userId: cacheKey, savedAt: nowOf(env), feed: trimFeed(feed) };
  const text = JSON.stringify(record);
  if (text.length > MAX_SNAPSHOT_CHARS) {
    removeSnapshot(cacheKey, env);
    return;
  }
  try {
    const storage = storageOf(env);
    if (!storage) return;
    storage.setItem(snapshotKey(cacheKey), text);
  } catch {
    removeSnapshot(cacheKey, env);
  }
}
