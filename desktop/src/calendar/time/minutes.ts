// Minute-of-day texts, quarter-hour snapping and clamping.
import { QUARTER_HOUR, type MinuteOfDay } from './types';

const pad2 = (n: number) => String(n).padStart(2, '0');

/** 12-hour text: 9 AM, 9:30 AM, 12 PM; 1440 reads as 12 AM again. */
export function formatMinute(m: MinuteOfDay): string {
  const hour = Math.floor(m / 60) % 24;
  const minute = m % 60;
  const shown = hour % 12 === 0 ? 12 : hour % 12;
  return `${shown}${minute === 0 ? '' : `:${pad2(minute)}`} ${hour < 12 ? 'AM' : 'PM'}`;
}

/** 24-hour HH:MM; 1440 gives 24:00 so an end at midnight stays distinguishable. */
export function formatClock(m: MinuteOfDay): string {
  return `${pad2(Math.floor(m / 60))}:${pad2(m % 60)}`;
}

/**
 * Minutes of an HH:MM text (24:00 allowed, as formatClock writes it). Anything
 * else gives null rather than NaN, so a half-typed field cannot leak into
 * arithmetic.
 */
export function parseClock(text: string): MinuteOfDay | null {
  const match = /^(\d{2}):(\d{2})$/.exec(text);
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (minutes > 59 || hours > 24 || (hours === 24 && minutes !== 0)) return null;
  return hours * 60 + minutes;
}

/** Compact range: 9–10 AM, 11:30 AM–1 PM; the shared meridiem is written once. */
export function formatTimeRange(start: MinuteOfDay, end: MinuteOfDay): string {
  const from = formatMinute(start);
  const to = formatMinute(end);
  const sameHalf = from.slice(-2) === to.slice(-2);
  return `${sameHalf ? from.slice(0, -3) : from}–${to}`;
}

/** Nearest multiple of 15; an exact half rounds upward (7.5 gives 15). */
export function snapMinute(minute: number): number {
  // Math.round sends halves toward +∞, which is the rule wanted here; the
  // added 0 turns a -0 from negative input into a plain 0.
  return Math.round(minute / QUARTER_HOUR) * QUARTER_HOUR + 0;
}

/** The value limited to [lo, hi]; with lo > hi the upper bound wins. */
export function clampValue(value: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, value));
}

/** A span of the given duration placed as near the wanted start as the bounds allow. */
export function placeSpan(
  wanted: number,
  duration: number,
  lo: number,
  hi: number,
): { start: MinuteOfDay; end: MinuteOfDay } {
  const start = clampValue(snapMinute(wanted), lo, hi - duration);
  return { start, end: start + duration };
}
