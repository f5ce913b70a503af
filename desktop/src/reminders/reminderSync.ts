// The scheduled reminders on the native side. Calls are chained so they reach
// the scheduler in order; clearing raises the generation so that a sync queued
// before a sign-out is dropped. The events seen so far belong to the page, not
// to a user: a direct switch of users relies on the merge dropping the events
// of accounts the new feed does not list.
import type { CalendarFeed, FeedEvent } from '../calendar/feed';
import { deviceZone } from '../calendar/pickers';
import { deriveReminders, mergeReminderEvents, reminderMessage } from './reminderList';
import { invoke, isDesktopShell } from '../native';

export { REMINDER_RETRY_MESSAGE } from './reminderList';

const events = new Map<string, FeedEvent>();
let generation = 0;
let chain: Promise<unknown> = Promise.resolve();

/**
 * Merges a fresh feed and hands the complete reminder list to the scheduler.
 * Answers the message for the user (empty when there is nothing to say);
 * rejects when the native call itself failed.
 */
export function syncReminders(feed: CalendarFeed, now: () => number = Date.now): Promise<string> {
  if (!isDesktopShell() || !mergeReminderEvents(events, feed)) return Promise.resolve('');
  const captured = generation;
  const reminders = deriveReminders({ events: events.values(), now: now(), localZone: deviceZone() });
  const call = chain
    .catch(() => {})
    .then(async () => {
      if (captured !== generation) return '';
      return reminderMessage(await invoke('sync_reminders', { reminders }));
    });
  // The next call waits for this one whatever its outcome.
  chain = call.catch(() => {});
  return call;
}

/** Forgets every event and removes every scheduled reminder; the answer is of no interest. */
export function clearReminders(): Promise<void> {
  generation += 1;
  events.clear();
  const captured = generation;
  chain = chain
    .catch(() => {})
    .then(() => (captured === generation ? invoke('sync_reminders', { reminders: [] }) : undefined));
  return chain.then(
    () => {},
    () => {},
  );
}
