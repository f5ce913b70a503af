// The platform object's `onFeed`: every feed the calendar applies goes to the
// status-bar item; only fresh ones reach the reminder scheduler, so a start
// from the snapshot leaves the scheduled notifications as they were until the
// first network feed.
import type { CalendarFeed } from '../calendar/feed';
import { mergeMenuBarFeed } from '../menuBar';
import { syncReminders } from '../reminders';

export type FeedHandler = (feed: CalendarFeed, cached: boolean) => Promise<string | undefined>;

/**
 * Binds the handler to the user whose workspace applies the feeds. It resolves
 * with the reminder message (empty when all went well) for a fresh feed and
 * with nothing for a cached one; it rejects when the scheduler could not be reached.
 */
export function createFeedHandler(userId: string): FeedHandler {
  return async (feed, cached) => {
    // The menu bar push never rejects: the item only mirrors state.
    await mergeMenuBarFeed(userId, feed);
    if (cached) return undefined;
    return syncReminders(feed);
  };
}
