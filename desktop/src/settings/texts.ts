// The settings panel's texts, in one place. This build is the Linux one: the
// texts say what is true there (this computer, the desktop's notification
// settings, Ctrl for the shortcuts).
export const SETTINGS_TEXTS = {
  title: 'Your space',
  close: 'Close account settings',
  tabs: 'Account settings sections',
  footer: 'Plumdial for Linux',
  signOut: 'Sign out',
  signingOut: 'Signing out…',

  aboutYou: 'A little about you',
  displayName: 'Display name',
  namePlaceholder: 'What should we call you?',
  save: 'Save',
  saving: 'Saving…',
  email: 'Email',
  deviceZone: 'Device time zone',
  signedInWith: 'Signed in with',
  memberSince: 'Member since',
  google: 'Google',
  emailProvider: 'Email',
  nameSaved: 'Name saved. Looking good!',
  nameFailed: 'Could not save your name.',
  yourData: 'Your data, your call',
  snapshotsBefore: 'Calendar snapshots are saved on',
  snapshotsPlace: 'this computer',
  snapshotsAfter: 'for a faster start. They expire after seven days and are cleared when you sign out.',
  clearSaved: 'Clear saved calendar',
  savedCleared: 'Saved snapshot cleared. Your calendar events are still there.',

  appearance: 'Appearance',
  appearanceText: 'A calmer view, day or night. System follows your device.',
  appearanceFailed: 'Couldn’t change appearance. Give it another try.',
  makeRoom: 'Make room for your day',
  menuBarTitle: 'Show event in menu bar',
  menuBarText: 'Your next plan within 12 hours, with a live countdown.',
  menuBarFailed: 'Couldn’t update the menu bar. Give it another try.',
  chatTitle: 'Keep chat visible',
  chatText: 'Your conversation is kept when you hide it.',
  sidebarTitle: 'Show the sidebar',
  sidebarText: 'Calendar overview, tasks and coming-up plans.',
  reminders: 'Reminders',
  remindersText:
    'Event reminders use your desktop’s notifications. Choose a reminder when editing an event, and manage Plumdial’s notifications in your desktop’s notification settings.',
  shortcuts: 'A few handy shortcuts',
  shortcutSearch: 'Search plans & commands',
  shortcutDays: 'One / three / five / seven days',
  shortcutZoom: 'Zoom in / out / reset',
  shortcutSidebar: 'Drag the sidebar’s edge to change its width.',

  connections: 'Your calendar connections',
  connectionsSentence: (calendars: number, accounts: number) =>
    `${calendars} ${calendars === 1 ? 'calendar' : 'calendars'} connected across ${accounts} ${accounts === 1 ? 'account' : 'accounts'}.`,

  iconHeading: 'A little personality for your app icon',
  iconText: 'Choose a favourite. Today keeps the date current while Plumdial is running.',
  // GNOME on Wayland draws the launcher's icon, never a running program's.
  iconIgnored:
    'Your desktop shows the icon of Plumdial’s launcher, so a choice here appears only where the desktop uses the window’s icon.',
  light: 'Light',
  dark: 'Dark',
  restoreIcon: 'Restore original icon',
  iconReadFailed: 'Couldn’t read your app icon.',
  iconSetFailed: 'Couldn’t change the app icon. Try again.',
} as const;

export const TAB_NAMES = ['Account', 'Preferences', 'Connections'] as const;
export type SettingsTab = (typeof TAB_NAMES)[number];

export const MOTIF_LABELS = { flight: 'Flight', sunrise: 'Sunrise', bird: 'Plumdial', today: 'Today' } as const;
export const iconButtonLabel = (motif: keyof typeof MOTIF_LABELS, colourway: 'light' | 'dark') =>
  `${MOTIF_LABELS[motif]}, ${colourway} app icon`;
