// The three kinds of calendar time, kept apart on purpose: dates as text,
// minutes since local midnight, and instants as ISO 8601 text.

/** A calendar date as YYYY-MM-DD. Text order is date order. */
export type LocalDate = string;

/** Whole minutes since local midnight, 0 to 1440; 1440 only ever ends a span. */
export type MinuteOfDay = number;

/** A date and minute read in one IANA zone. Seconds are dropped, never rounded. */
export interface WallTime {
  date: LocalDate;
  minutes: MinuteOfDay;
}

/** Anything the lane layout can place: one timed item within a single day. */
export interface TimedItem {
  id: string;
  date: LocalDate;
  start: MinuteOfDay;
  end: MinuteOfDay;
}

export interface LanePlacement<T extends TimedItem = TimedItem> {
  event: T;
  /** Column within the overlap cluster, from 0. */
  lane: number;
  /** Number of columns of the cluster. */
  lanes: number;
  /** Adjacent columns the item may fill, from 1. */
  span: number;
}

/** The only grid step of the calendar: snapping, minimum durations, keyboard resizing. */
export const QUARTER_HOUR = 15;

export const MINUTES_PER_DAY = 1440;
