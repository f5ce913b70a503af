// Every sentence the change protocol shows, kept in one place.
export const CHANGE_PATH = '/api/google/events/change';

/** Status and editor line for a failed answer that names no error. */
export const CHANGE_REJECTED_TEXT = 'Your calendar could not save this change.';
/** Editor line for a failure that carries no text at all. */
export const SAVE_FAILED_TEXT = 'Couldn’t save that event.';
/** The editor's own JSON posting, when the answer names no error. */
export const POST_FAILED_TEXT = 'Couldn’t finish that. Try again.';
