// The events and tasks the palette finds among: the shown feed's events and
// those of the service's last answer for this very query, nearest to the
// selected date first, then the tasks.
import { formatDate, toWallTime, type LocalDate } from '../calendar/time';
import type { FeedEvent } from '../calendar/feed';
import type { Task } from '../tasks';
import type { PaletteItem } from './rank';
import { eventSnippet } from './snippet';
import { PALETTE_TEXTS } from './texts';

/** The query as the view keeps it: trimmed, inner white space single. */
export function viewQuery(query: string): string {
  return query.trim().replace(/\s+/g, ' ');
}

export interface SearchItemInput {
  feedEvents: readonly FeedEvent[];
  /** The service's last answer, with the query it answered. */
  answer: { query: string; events: readonly FeedEvent[] } | null;
  query: string;
  selectedDate: LocalDate;
  /** The calendar's zone: dates and times are shown in it. */
  zone: string;
  tasks: readonly Task[];
  onEvent: (event: FeedEvent) => void;
  onTask: (task: Task) => void;
}

/** Milliseconds of the event's start, read in the device's zone as the Date parser does. */
function startMillis(event: FeedEvent): number {
  if (event.start.dateTime) return Date.parse(event.start.dateTime);
  if (event.start.date) return new Date(`${event.start.date}T00:00:00`).getTime();
  return Number.NaN;
}

const pad2 = (n: number) => String(n).padStart(2, '0');
function clockText(minutes: number): string {
  const hour = Math.floor(minutes / 60) % 24;
  return `${hour % 12 === 0 ? 12 : hour % 12}:${pad2(minutes % 60)} ${hour < 12 ? 'AM' : 'PM'}`;
}

export function buildSearchItems(input: SearchItemInput): PaletteItem[] {
  const q = viewQuery(input.query);
  const answered = input.answer && input.answer.query === q ? input.answer.events : [];
  const fromService = new Set(answered.map((event) => event.id));
  const byId = new Map<string, FeedEvent>();
  for (const event of input.feedEvents) byId.set(event.id, event);
  for (const event of answered) byId.set(event.id, event);
  const midnight = new Date(`${input.selectedDate}T00:00:00`).getTime();
  const events = [...byId.values()]
    .map((event) => ({ event, distance: Math.abs(startMillis(event) - midnight) }))
    .sort((a, b) => (Number.isNaN(a.distance) ? 1 : 0) - (Number.isNaN(b.distance) ? 1 : 0) || a.distance - b.distance);

  const items: PaletteItem[] = [];
  const lowerQuery = q.toLocaleLowerCase();
  for (const { event } of events) {
    const wall = event.start.dateTime ? toWallTime(event.start.dateTime, input.zone) : null;
    const date = wall?.date ?? event.start.date;
    if (!date) continue;
    const dayText = formatDate(date, { weekday: 'short', month: 'short', day: 'numeric' });
    const searchText = [
      event.title,
      event.location ?? '',
      event.description ?? '',
      event.calendarName,
      (event.attendees ?? []).join(' '),
      date,
      fromService.has(event.id) ? lowerQuery : '',
    ]
      .join(' ')
      .toLocaleLowerCase();
    items.push({
      id: `event-${event.id}`,
      kind: 'event',
      group: PALETTE_TEXTS.events,
      label: event.title || PALETTE_TEXTS.untitled,
      detail: eventSnippet(event, q),
      dateLabel: `${dayText} · ${wall ? clockText(wall.minutes) : PALETTE_TEXTS.allDay}`,
      ...(event.color ? { accentColor: event.color } : {}),
      searchText,
      onSelect: () => input.onEvent(event),
    });
  }
  for (const task of input.tasks) {
    items.push({
      id: `task-${task.id}`,
      kind: 'task',
      group: PALETTE_TEXTS.tasks,
      label: task.title,
      detail: `${task.group}${task.done ? PALETTE_TEXTS.completed : ''}`,
      keywords: 'task todo checklist',
      onSelect: () => input.onTask(task),
    });
  }
  return items;
}
