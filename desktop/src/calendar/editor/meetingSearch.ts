// The meeting-time search's pure parts: the query the service is asked, the
// label of a suggested slot, and the draft times a picked slot gives.
import { addDays, fromWallTime, toWallTime, WallTimeError, type LocalDate } from '../time';

export interface SearchSettings {
  duration: number;
  lastDay: LocalDate;
  firstHour: number;
  lastHour: number;
  weekends: boolean;
}

export interface AvailabilityAnswer {
  complete: boolean;
  unavailable: string[];
  slots: { start: string; end: string }[];
}

export const DURATIONS = [15, 30, 45, 60, 90, 120] as const;
export const SEARCH_DAYS = 29;

/**
 * The first instant of a day in the zone: its midnight, or where the clocks
 * skip midnight (they jump from 23:59 to 01:00 in some zones), the first
 * minute the day has, so that the search covers that day instead of failing.
 */
export function dayStartInstant(date: LocalDate, zone: string): string {
  for (let minute = 0; minute <= 180; minute++) {
    try {
      return fromWallTime(date, minute, zone);
    } catch (failure) {
      if (!(failure instanceof WallTimeError)) throw failure;
    }
  }
  throw new WallTimeError();
}

export function availabilityQuery(
  accountId: string,
  eventDate: LocalDate,
  zone: string,
  guests: readonly string[],
  settings: SearchSettings,
) {
  return {
    accountId,
    from: dayStartInstant(eventDate, zone),
    to: dayStartInstant(addDays(settings.lastDay, 1), zone),
    duration: settings.duration,
    timeZone: zone,
    guests: [...guests],
    includeWeekends: settings.weekends,
    dayStart: settings.firstHour,
    dayEnd: settings.lastHour,
  };
}

/** "Wed, Oct 14, 9:00 AM" in the zone. */
export function slotLabel(start: string, zone: string): string {
  return new Intl.DateTimeFormat('en-US', {
    weekday: 'short',
    month: 'short',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
    timeZone: zone,
  }).format(new Date(start));
}

/**
 * The draft fields of a picked slot: its day and minutes in the zone. A slot
 * that ends at midnight ends at minute 1440 of its day (not 0, which would end
 * before it starts), and the slot's own instants are kept so that a time in
 * the hour the clocks repeat stays the one offered.
 */
export function pickedTimes(slot: { start: string; end: string }, zone: string) {
  const start = toWallTime(slot.start, zone);
  const end = toWallTime(slot.end, zone);
  const endMinutes = end.date !== start.date && end.minutes === 0 ? 1440 : end.minutes;
  return {
    date: start.date,
    start: start.minutes,
    end: endMinutes,
    allDay: false,
    loadedStart: slot.start,
    loadedEnd: slot.end,
  };
}
