// A guest's wish in everyday words ("tomorrow afternoon", "next friday at
// 3pm") read as a range of days and of start minutes, and the slots that fit.
// Every word must be understood: anything left over rejects the wish, so
// "I'd like to meet tomorrow" is not quietly read without its "to".
import { addDays, toWallTime, type LocalDate } from '../calendar/time';
import type { Span } from './requests';

export interface DayInterpretation {
  understood: boolean;
  day: LocalDate | null;
  slots: Span[];
}

const REJECTED: DayInterpretation = { understood: false, day: null, slots: [] };
const WEEKDAYS = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
const MONTHS = [
  'january',
  'february',
  'march',
  'april',
  'may',
  'june',
  'july',
  'august',
  'september',
  'october',
  'november',
  'december',
];
const FILLERS =
  /(^|\s)(first available|next available|anytime|any time|whenever|soon|can we meet|can i book|i would like|i'd like|i want|let's meet|lets meet|meet|book|on|in|the|please|sometime)(?=\s|$)/g;

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

function realDate(year: number, month: number, day: number): LocalDate | null {
  const date = new Date(Date.UTC(year, month - 1, day));
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null;
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

const weekdayOf = (date: LocalDate) => new Date(`${date}T12:00:00Z`).getUTCDay();

export function parseDayRequest(wish: string, slots: readonly Span[], zone: string, now: Date): DayInterpretation {
  let text = wish
    .toLowerCase()
    .trim()
    .replace(/[?,!]/g, '')
    .replace(/(\d)(st|nd|rd|th)\b/g, '$1');
  const take = (pattern: RegExp): RegExpExecArray | null => {
    const match = pattern.exec(text);
    if (match) text = `${text.slice(0, match.index)} ${text.slice(match.index + match[0].length)}`;
    return match;
  };

  const today = toWallTime(now.toISOString(), zone).date;
  const weekday = weekdayOf(today);
  const monday = addDays(today, -((weekday + 6) % 7));
  let from: LocalDate | null = null;
  let until: LocalDate | null = null;
  let earliest = 0;
  let latest = 1440;
  let recognised = false;
  const oneDay = (day: LocalDate) => {
    from = day;
    until = addDays(day, 1);
    recognised = true;
  };

  let m: RegExpExecArray | null;
  if (take(/\bday after tomorrow\b/)) oneDay(addDays(today, 2));
  else if (take(/\btomorrow\b/)) oneDay(addDays(today, 1));
  else if ((m = take(/\b(today|tonight)\b/))) {
    oneDay(today);
    if (m[1] === 'tonight') earliest = Math.max(earliest, 1020);
  } else if ((m = take(/\b(this|next)\s+week\b/))) {
    const next = m[1] === 'next';
    from = next ? addDays(monday, 7) : today;
    until = addDays(monday, next ? 14 : 7);
    recognised = true;
  } else if (take(/\b(this\s+)?weekend\b/)) {
    const saturday = addDays(monday, 5);
    from = saturday > today ? saturday : today;
    until = addDays(monday, 7);
    recognised = true;
  } else if ((m = take(new RegExp(`\\b(?:(this|next)\\s+)?(${WEEKDAYS.join('|')})\\b`)))) {
    let ahead = (WEEKDAYS.indexOf(m[2]) - weekday + 7) % 7;
    if (m[1] === 'next' && ahead === 0) ahead = 7;
    oneDay(addDays(today, ahead));
  } else if ((m = take(/\b(\d{4})-(\d{2})-(\d{2})\b/))) {
    const day = realDate(Number(m[1]), Number(m[2]), Number(m[3]));
    if (!day) return REJECTED;
    oneDay(day);
  } else if ((m = take(new RegExp(`\\b(${MONTHS.join('|')})\\s+(\\d{1,2})(?:\\s+(\\d{4}))?\\b`)))) {
    const month = MONTHS.indexOf(m[1]) + 1;
    const thisYear = Number(today.slice(0, 4));
    let day = realDate(m[3] ? Number(m[3]) : thisYear, month, Number(m[2]));
    if (!day) return REJECTED;
    if (!m[3] && day < today) {
      day = realDate(thisYear + 1, month, Number(m[2]));
      if (!day) return REJECTED;
    }
    oneDay(day);
  }

  for (const [word, low, high] of [
    ['morning', 0, 720],
    ['afternoon', 720, 1020],
    ['evening', 1020, 1440],
  ] as const) {
    if (take(new RegExp(`\\b${word}\\b`))) {
      earliest = Math.max(earliest, low);
      latest = Math.min(latest, high);
      recognised = true;
      break;
    }
  }

  let minute: number | null = null;
  let how = '';
  if ((m = take(/(?:\b(after|before|at)\s+)?\b(\d{1,2})(?::(\d{2}))?\s*(am|pm)\b/))) {
    const hour = Number(m[2]);
    const minutes = m[3] ? Number(m[3]) : 0;
    if (minutes > 59 || hour < 1 || hour > 12) return REJECTED;
    minute = ((hour % 12) + (m[4] === 'pm' ? 12 : 0)) * 60 + minutes;
    how = m[1] ?? '';
  } else if ((m = take(/(?:\b(after|before|at)\s+)?\b(\d{1,2}):(\d{2})\b/))) {
    const hour = Number(m[2]);
    const minutes = Number(m[3]);
    if (minutes > 59 || hour > 23) return REJECTED;
    minute = hour * 60 + minutes;
    how = m[1] ?? '';
  }
  if (minute !== null) {
    if (how === 'after') earliest = Math.max(earliest, minute);
    else if (how === 'before') latest = Math.min(latest, minute);
    else {
      earliest = minute;
      latest = minute + 1;
    }
    recognised = true;
  }

  if (take(/\b(first available|next available|anytime|any time|whenever|soon)\b/)) recognised = true;
  for (let before = ''; before !== text;) {
    before = text;
    text = text.replace(FILLERS, ' ');
  }
  if (!recognised || text.trim() !== '') return REJECTED;

  const first: LocalDate | null = from;
  const end: LocalDate | null = until;
  return {
    understood: true,
    day: first !== null && end !== null && addDays(first, 1) === end ? first : null,
    slots: slots.filter((slot) => {
      if (Date.parse(slot.start) < now.getTime()) return false;
      const wall = toWallTime(slot.start, zone);
      if (first !== null && end !== null && (wall.date < first || wall.date >= end)) return false;
      return wall.minutes >= earliest && wall.minutes < latest;
    }),
  };
}
