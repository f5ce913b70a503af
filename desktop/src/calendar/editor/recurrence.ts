// Reading and rewriting the RRULE line behind the editor's repeat controls,
// and the checks run on the rule lines before an event is saved. Expanding
// rules is the service's work; nothing here computes occurrences.
import { rrulestr } from 'rrule';
import type { RecurrenceScope } from '../change';
import { isZoneAccepted } from '../pickers';
import { addDays, fromWallTime, toWallTime, type LocalDate } from '../time';

export type RulePart = [name: string, value: string];
export type Frequency = '' | 'DAILY' | 'WEEKLY' | 'MONTHLY' | 'YEARLY';
export type RepeatEnding = 'never' | 'count' | 'date';
export type MonthlyPattern = 'date' | 'weekday';

export const WEEKDAY_CODES = ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU'] as const;
export type WeekdayCode = (typeof WEEKDAY_CODES)[number];

export const RECURRENCE_TEXTS = {
  locked: 'Choose the entire series or following events to change its repeat pattern.',
  invalidZone: 'Choose a valid time zone first.',
  invalidLine: 'Choose a valid repeat rule.',
  invalidRule: 'Use a daily, weekly, monthly or yearly rule with a valid interval and ending.',
  fallback: 'Invalid repeat rule.',
} as const;

const RRULE_PREFIX = 'RRULE:';

/** The first RRULE line's parts, in their written order; empty pieces dropped. */
export function ruleParts(rules: readonly string[] | undefined): RulePart[] {
  const line = rules?.find((rule) => rule.startsWith(RRULE_PREFIX));
  if (!line) return [];
  return line
    .slice(RRULE_PREFIX.length)
    .split(';')
    .filter((piece) => piece !== '')
    .map((piece) => {
      const at = piece.indexOf('=');
      return at < 0 ? [piece, ''] : [piece.slice(0, at), piece.slice(at + 1)];
    });
}

export function partValue(parts: readonly RulePart[], name: string): string {
  return parts.find(([part]) => part === name)?.[1] ?? '';
}

/**
 * Lays the changes over the RRULE line (an empty text removes a part). A new
 * frequency resets the rule to FREQ, INTERVAL, COUNT and UNTIL: day lists
 * written for one frequency mean something else under another.
 */
export function rewriteRule(rules: readonly string[] | undefined, changes: readonly RulePart[]): string[] {
  const current = ruleParts(rules);
  const newFreq = changes.find(([name]) => name === 'FREQ');
  let next: RulePart[];
  if (newFreq && newFreq[1] !== partValue(current, 'FREQ')) {
    next = [
      ['FREQ', newFreq[1]],
      ['INTERVAL', partValue(current, 'INTERVAL') || '1'],
      ['COUNT', partValue(current, 'COUNT')],
      ['UNTIL', partValue(current, 'UNTIL')],
    ];
  } else {
    next = current.map(([name, value]) => [name, value]);
    for (const [name, value] of changes) {
      const existing = next.find(([part]) => part === name);
      if (existing) existing[1] = value;
      else next.push([name, value]);
    }
  }
  const kept = next.filter(([, value]) => value !== '');
  // Without a frequency the event stops repeating, and its extra and
  // excluded dates go with the rule.
  if (partValue(kept, 'FREQ') === '') return [];
  const line = RRULE_PREFIX + kept.map(([name, value]) => `${name}=${value}`).join(';');
  return [line, ...(rules ?? []).filter((rule) => !rule.startsWith(RRULE_PREFIX))];
}

/** Weekday code of a date, read at 12:00 UTC so no zone can shift the day. */
export function weekdayOf(date: LocalDate): WeekdayCode {
  const sundayFirst = new Date(`${date}T12:00:00Z`).getUTCDay();
  return WEEKDAY_CODES[(sundayFirst + 6) % 7]!;
}

export function repeatEnding(parts: readonly RulePart[]): RepeatEnding {
  if (partValue(parts, 'COUNT')) return 'count';
  if (partValue(parts, 'UNTIL')) return 'date';
  return 'never';
}

export function repeatInterval(parts: readonly RulePart[]): string {
  return partValue(parts, 'INTERVAL') || '1';
}

/** The days switched on under "On these days": BYDAY, or the event's own weekday. */
export function weeklyDays(parts: readonly RulePart[], date: LocalDate): string[] {
  const byDay = partValue(parts, 'BYDAY');
  return byDay ? byDay.split(',').filter(Boolean) : [weekdayOf(date)];
}

/** The rules after toggling one day; unchanged when that would leave no day on. */
export function toggleWeekday(rules: readonly string[] | undefined, code: WeekdayCode, date: LocalDate): string[] {
  const days = weeklyDays(ruleParts(rules), date);
  const next = days.includes(code) ? days.filter((day) => day !== code) : [...days, code];
  if (next.length === 0) return [...(rules ?? [])];
  return rewriteRule(rules, [['BYDAY', next.join(',')]]);
}

export function monthlyPattern(parts: readonly RulePart[]): MonthlyPattern {
  return partValue(parts, 'BYDAY') ? 'weekday' : 'date';
}

export function monthlyChanges(pattern: MonthlyPattern, date: LocalDate): RulePart[] {
  const day = Number(date.slice(8, 10));
  // Days 29 to 31 land in week 5: the rule then only fires in months that
  // have a fifth such weekday, which is what "same weekday and week" means.
  if (pattern === 'weekday')
    return [
      ['BYDAY', `${Math.ceil(day / 7)}${weekdayOf(date)}`],
      ['BYMONTHDAY', ''],
    ];
  return [
    ['BYMONTHDAY', String(day)],
    ['BYDAY', ''],
  ];
}

export type UntilResult = { value: string; error: string };

const compact = (instant: string) => instant.slice(0, 19).replace(/[-:]/g, '') + 'Z';

/**
 * The UNTIL text for a last day: the date itself for an all-day event, else
 * the last second of that day in the zone, in UTC. An unusable zone gives an
 * empty value, which removes UNTIL.
 */
export function untilValue(day: LocalDate, allDay: boolean, zone: string): UntilResult {
  if (!isZoneAccepted(zone)) return { value: '', error: RECURRENCE_TEXTS.invalidZone };
  if (allDay) return { value: day.replaceAll('-', ''), error: '' };
  try {
    const nextMidnight = Date.parse(fromWallTime(addDays(day, 1), 0, zone));
    return { value: compact(new Date(nextMidnight - 1000).toISOString()), error: '' };
  } catch (failure) {
    return { value: '', error: failure instanceof Error ? failure.message : RECURRENCE_TEXTS.invalidZone };
  }
}

/** The day the "Last day" field shows for an UNTIL text; empty when it cannot be read. */
export function lastDayFromUntil(until: string, zone: string): LocalDate | '' {
  if (/^\d{8}$/.test(until)) return `${until.slice(0, 4)}-${until.slice(4, 6)}-${until.slice(6, 8)}`;
  const match = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(until);
  if (!match || !isZoneAccepted(zone)) return '';
  const [, y, mo, d, h, mi, s] = match;
  const instant = `${y}-${mo}-${d}T${h}:${mi}:${s}Z`;
  if (Number.isNaN(Date.parse(instant))) return '';
  return toWallTime(instant, zone).date;
}

/** The changes for a new choice under "Ends". */
export function endingChanges(ending: RepeatEnding, until: UntilResult): RulePart[] {
  return [
    ['COUNT', ending === 'count' ? '10' : ''],
    ['UNTIL', ending === 'date' ? until.value : ''],
  ];
}

export function defaultUntilDay(date: LocalDate): LocalDate {
  return addDays(date, 90);
}

/** The advanced area's text as rule lines: split at line breaks, empty lines dropped, nothing trimmed. */
export function advancedLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/).filter((line) => line !== '');
}

/** Occurrences may change their repeat pattern only for the whole series or the following events. */
export function isRepeatLocked(recurringEventId: string | undefined, scope: RecurrenceScope | undefined): boolean {
  return Boolean(recurringEventId) && (scope ?? 'instance') === 'instance';
}

const MAX_LINES = 30;
const MAX_LINE_CHARS = 2048;
const LINE_FORM = /^(?:RRULE:|(?:EXDATE|RDATE)(?:;[^:]*)?:)(.+)$/;
const FREQUENCIES = new Set(['DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY']);

function boundedInteger(text: string, low: number, high: number): boolean {
  return /^\d+$/.test(text) && Number(text) >= low && Number(text) <= high;
}

function parserMessage(failure: unknown): string {
  // The parser's own sentences ("Unknown RRULE property 'FOO'") help the
  // user; a TypeError from inside it does not.
  if (failure instanceof Error && !(failure instanceof TypeError) && failure.message) return failure.message;
  return RECURRENCE_TEXTS.fallback;
}

/** The first problem with the rule lines, or null when they may be saved. */
export function validateRecurrenceRules(lines: readonly string[]): string | null {
  if (lines.length > MAX_LINES) return RECURRENCE_TEXTS.invalidLine;
  for (const line of lines) {
    if (line.length > MAX_LINE_CHARS || /[\r\n]/.test(line) || !LINE_FORM.test(line))
      return RECURRENCE_TEXTS.invalidLine;
  }
  for (const line of lines) {
    if (!line.startsWith(RRULE_PREFIX)) continue;
    const parts = ruleParts([line]);
    const interval = partValue(parts, 'INTERVAL');
    const count = partValue(parts, 'COUNT');
    const has = (name: string) => parts.some(([part]) => part === name);
    // The parser accepts INTERVAL=x, COUNT=abc or no FREQ and would then loop
    // forever when expanded, so these are checked before it sees the line.
    if (
      !FREQUENCIES.has(partValue(parts, 'FREQ')) ||
      (has('INTERVAL') && !boundedInteger(interval, 1, 1000)) ||
      (has('COUNT') && !boundedInteger(count, 1, 10000)) ||
      (has('COUNT') && has('UNTIL'))
    ) {
      return RECURRENCE_TEXTS.invalidRule;
    }
  }
  if (lines.length === 0) return null;
  try {
    // The start only anchors the set; it is never expanded here.
    rrulestr(['DTSTART:20260101T000000Z', ...lines].join('\n'), { forceset: true });
  } catch (failure) {
    return parserMessage(failure);
  }
  return null;
}
