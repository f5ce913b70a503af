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

  // A self-hosted CalDAV server (Nextcloud, Radicale, …) speaks the same
  // protocol as iCloud, so the Apple form can reach it too.
  advanced: 'Advanced',
  serverLabel: 'CalDAV server',
  serverPlaceholder: 'https://caldav.example.com',
  serverHint: 'Leave it empty to use Apple’s iCloud server.',
  serverInvalid: 'Enter a CalDAV server address that starts with https:// or http://, or leave it empty for Apple’s.',
} as const;

/** Apple's account management page, where app-specific passwords are made. */
export const APPLE_ACCOUNT_URL = 'https://account.apple.com/account/manage';

export const removeLabel = (email: string) => `Remove ${email}`;
