// Texts of the direct-manipulation gestures, in one place.
import type { ChangeableEvent } from '../change';
import { formatMinute } from '../time';
import { weekdayName } from '../view';

export const NEW_EVENT_TITLE = 'New event';

type Announced = Pick<ChangeableEvent, 'title' | 'date' | 'start' | 'end'>;

/** After a move or a pointer resize: "Planning scheduled for Wednesday, 2 PM." */
export const scheduledText = (event: Announced) =>
  `${event.title} scheduled for ${weekdayName(event.date)}, ${formatMinute(event.start)}.`;

/** After a keyboard resize. */
export const endsAtText = (event: Announced) => `${event.title} now ends at ${formatMinute(event.end)}.`;

/** After a drop onto the task list. */
export const movedToTasksText = (event: Announced) => `${event.title} moved to your tasks.`;

export const ghostTitle = (title: string) => title || NEW_EVENT_TITLE;

/** The ghost's second line; spaced, unlike the compact range on event boxes. */
export const ghostTimes = (event: Announced) => `${formatMinute(event.start)} – ${formatMinute(event.end)}`;

export const RESIZE_TITLE = 'Drag to resize; use up/down arrows with the keyboard';
export const resizeLabel = (title: string, weekday: string) => `Resize ${title}, ${weekday}`;
