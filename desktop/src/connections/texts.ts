// Every sentence of the account connections, in one place.

export const CONNECTION_TEXTS = {
  connectFailed: 'Could not start Google connection.',
  removeFailed: 'Could not remove that account. Try again.',
  appleFailed: 'Apple Calendar could not connect.',

  panelHeading: 'Connected accounts',
  addAccount: 'Add account',
  remove: 'Remove',
  removing: 'Removing…',

  appleTrigger: 'Add Apple Calendar',
  appleForm: 'Connect Apple Calendar',
  appleHeading: 'Bring your iCloud calendars.',
  appleClose: 'Close Apple Calendar connection',
  appleIntro: 'Use your Apple Account email and an app-specific password. Your normal Apple password isn’t needed.',
  appleEmail: 'Apple Account email',
  applePassword: 'App-specific password',
  applePasswordPlaceholder: 'xxxx-xxxx-xxxx-xxxx',
  appleGenerate: 'Generate a password at Apple ↗',
  appleSmallPrint:
    'Sign-In and Security → App-Specific Passwords. iCloud calendars sync across Plumdial devices; ' +
    'calendars stored only on your Mac aren’t included. You can revoke access at Apple at any time.',
  appleSubmit: 'Connect Apple Calendar',
  appleSubmitting: 'Connecting securely…',

  // What each add button adds, so nobody has to guess what "account" means.
  addGoogle: 'Add Google Calendar',
  addCaldav: 'Add CalDAV account',
  noGoogle: 'This copy of Plumdial connects Apple (iCloud) and CalDAV calendars.',

  // The account rows.
  calendarsOf: 'Calendars',
  noCalendars: 'No calendars yet',
  neverSynced: 'No sync has worked yet',
  syncNow: 'Sync now',
  syncing: 'Syncing…',
  syncFailed: 'We couldn’t sync that account just now. Try again.',
  stillSyncing: 'Still syncing. The calendar updates when it’s done.',

  // A CalDAV account on any server: every sentence names the server the
  // user chose, never Apple.
  caldavTrigger: 'Add CalDAV account',
  caldavForm: 'Connect a CalDAV account',
  caldavHeading: 'Bring in a CalDAV calendar.',
  caldavClose: 'Close CalDAV connection',
  caldavIntro:
    'Nextcloud, Fastmail, mailbox.org, Radicale and most calendar servers speak CalDAV. ' +
    'Plumdial finds the calendars on the server you name.',
  caldavProvider: 'Provider',
  serverLabel: 'Server address',
  serverPlaceholder: 'https://cloud.example.com',
  // The service's own rule and sentence: plain http only to this computer.
  serverInvalid: 'Enter the calendar server’s address, starting with https:// (or http:// for one on this computer).',
  serverMissing: 'Enter your calendar server’s address.',
  httpHint: 'Plain http:// works only for a server on this computer; anything else needs https://.',
  usernameLabel: 'User name or email',
  usernameMissing: 'Enter your user name or email address.',
  usernameTooLong: 'That user name is longer than 254 characters. Check it and try again.',
  passwordLabel: 'Password',
  passwordMissing: 'Enter your password.',
  passwordTooLong: 'That password is longer than 256 characters, more than Plumdial can keep.',
  caldavSubmit: 'Connect account',
  caldavSubmitting: 'Connecting securely…',
  cancel: 'Cancel',
} as const;

/** Apple's account management page, where app-specific passwords are made. */
export const APPLE_ACCOUNT_URL = 'https://account.apple.com/account/manage';

export const removeLabel = (email: string) => `Remove ${email}`;
export const syncLabel = (email: string) => `Sync ${email} now`;
/** A request to a server that could not be made, or an answer that wasn't the service's. */
export const caldavFailed = (server: string) => `We couldn’t connect to ${server}. Try again.`;
/** The last sync that worked. */
export const lastSynced = (when: string) => `Last synced ${when}`;
