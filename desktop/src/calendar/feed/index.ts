export type {
  CalendarFeed,
  EventSource,
  EventTime,
  FeedAccount,
  FeedCalendar,
  FeedEvent,
  FeedRange,
  FeedSnapshot,
  FeedTransport,
  GridEvent,
  LoadedRange,
  PaletteColor,
} from './types';
export { EVENT_PALETTE } from './types';
export { bucketByDay, feedCoversMonth, monthGridStart, toGridEvents, type GridEvents } from './grid';
export {
  MAX_SNAPSHOT_AGE_MS,
  MAX_SNAPSHOT_AHEAD_MS,
  MAX_SNAPSHOT_CHARS,
  SNAPSHOT_PREFIX,
  isValidSnapshotFeed,
  readSnapshot,
  removeAllSnapshots,
  removeSnapshot,
  snapshotKey,
  trimFeed,
  writeSnapshot,
} from './snapshot';
export {
  EMPTY_FEED_DATA,
  LOADING_TEXT,
  NOT_READY_TEXT,
  NO_ACCOUNT_TEXT,
  SAVED_EVENTS_PREFIX,
  UNKNOWN_FAILURE_TEXT,
  UNREACHABLE_TEXT,
  applyFeed,
  connectedAccounts,
  failureStatus,
  feedStatus,
  isLocalAccount,
  reconvert,
  withoutAccount,
  type FeedData,
} from './feedState';
export {
  FeedLoader,
  REFRESH_FLOOR_MS,
  feedPath,
  type FeedInputs,
  type FeedLoaderOptions,
  type FeedLoaderState,
  type ReloadOptions,
} from './feedLoader';
export { REFRESH_INTERVAL_MS, startRefreshTrigger } from './refreshTrigger';
export { useCalendarFeed, type CalendarFeedHandle, type CalendarFeedInputs } from './useCalendarFeed';
