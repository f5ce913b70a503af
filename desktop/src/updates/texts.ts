// Every sentence of the app updates: the controller's messages, the status line, the banner, the
// confirmation dialog and the settings section.
export const texts = {
  outsideShell: 'Updates require the installed app.',
  latest: 'You’re using the latest Plumdial.',
  checkFailed: 'Couldn’t check for updates. Check your connection and try again.',
  restarting: 'Update installed. Restarting Plumdial…',
  restartFailed: 'Update installed. Quit and reopen Plumdial, or try restarting again.',
  installFailed: 'Couldn’t install the update. Your current Plumdial is still available. Please try again.',
  // A copy installed by the system's package manager is updated by the system, not by itself.
  systemUpdate: (version: string) => `Plumdial ${version} is available through your system’s software updates.`,
  checking: 'Checking for updates…',
  downloading: 'Downloading update…',
  downloadingPercent: (progress: number) => `Downloading update… ${progress}%`,
  installing: 'Verifying and installing…',
  readyToInstall: (version: string) => `Plumdial ${version} is ready to install.`,
  quiet: 'Checks happen quietly in the background. You choose when to install.',
  product: (version: string) => `Plumdial ${version}`,
  sectionTitle: 'App updates',
  autoCheck: 'Check automatically',
  autoCheckHint: 'We’ll let you know when a new version is ready.',
  checkButton: 'Check for updates',
  restartToUpdate: 'Restart to update',
  lastChecked: 'Last checked',
  bannerLabel: 'Plumdial update available',
  bannerTitle: 'A little upgrade is ready.',
  later: 'Later',
  eyebrow: 'A fresh little update',
  keepOpen: 'Keep Plumdial open while the update is installed.',
  installedRestart: 'The update is installed. Restart Plumdial to finish.',
  // The Mac of the original wording names this computer: Plumdial runs on Linux here.
  explanation:
    'Plumdial will restart to finish updating. Save any unfinished edits first; your account and saved preferences stay on this computer.',
  progressLabel: 'Update progress',
  notNow: 'Not now',
  updating: 'Updating…',
  restartPlumdial: 'Restart Plumdial',
  installAndRestart: 'Install and restart',
} as const;
