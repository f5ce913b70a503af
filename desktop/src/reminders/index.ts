// The reminders the shell schedules as notifications, derived from each fresh feed.
export { clearReminders, REMINDER_RETRY_MESSAGE, syncReminders } from './reminderSync';
