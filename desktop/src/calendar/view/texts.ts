// The calendar view's own texts, in one place.
import type { LocalDate } from '../time';
import { longDay, shortMonthDay } from './viewModel';

export const VIEW_TEXTS = {
  region: 'Your calendars',
  openSidebar: 'Open tasks sidebar',
  datePicker: 'Choose calendar date',
  commandText: 'Search',
  // This build is the Linux one: the key is Ctrl, not ⌘.
  commandShortcut: 'Ctrl K',
  commandLabel: 'Open command menu',
  commandTitle: 'Open command menu (Ctrl+K)',
  quietLabel: 'Open quiet clock view',
  quietTitle: 'Quiet clock view',
  booking: 'Create booking link',
  hideChat: 'Hide chat',
  showChat: 'Show chat',
  accountLabel: 'Open account settings',
  accountTitle: 'Account settings',
  today: 'Today',
  todayTitle: 'Go to today (T)',
  newEvent: 'New event',
  newEventTitle: 'New event at the next free time of the selected day (N)',
  viewLabel: 'Calendar view',
  viewTitle: 'Press 1 for Day, 3 for 3 days, 5 for Week, or 7 for 7 days',
  dayLensTitle: 'Day lens — full titles, times and calendar sources',
  allDay: 'All day',
} as const;

export const dayLensLabel = (date: LocalDate) => `Open day lens for ${longDay(date)}`;
export const moreLabel = (total: number, date: LocalDate) =>
  `Show all ${total} all-day events for ${shortMonthDay(date)}`;
export const createLabel = (date: LocalDate) => `Create event on ${longDay(date)}`;
export const linkTitle = (title: string) => `${title} — open in Google Calendar`;
