export type { LanePlacement, LocalDate, MinuteOfDay, TimedItem, WallTime } from './types';
export { MINUTES_PER_DAY, QUARTER_HOUR } from './types';
export { addDays, daysInMonth, formatDate, weekStart, type DateFields } from './dates';
export { clampValue, formatClock, formatMinute, formatTimeRange, parseClock, placeSpan, snapMinute } from './minutes';
export {
  DAYLIGHT_GAP_MESSAGE,
  WallTimeError,
  formatterCacheSize,
  fromWallTime,
  toWallTime,
  wallTimeInstant,
} from './zones';
export { layoutLanes, overlaps } from './lanes';
