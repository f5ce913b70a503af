// Every text the account screens show, in one place.
import type { MailDelivery } from './mailDelivery';
import type { AccountScreenName } from './rootState';

export const SCREEN_TEXTS: Record<AccountScreenName, { title: string; description: string }> = {
  'sign-in': {
    title: 'Welcome back.',
    description: 'Your plans have a place here. Let’s get you into Plumdial.',
  },
  'sign-up': {
    title: 'A little room for you.',
    description: 'Create your account, and make Plumdial your own.',
  },
  recover: {
    title: 'Find your way back.',
    description: 'We’ll send a password reset link to your email.',
  },
  'check-email': {
    title: 'Your next step is in your inbox.',
    description: 'Open the latest email from Plumdial, then come back here to sign in.',
  },
};

/**
 * The check-email description when the local service has no mail relay: the
 * message never reaches an inbox, it is a file in the service's outbox folder.
 */
export const OUTBOX_DESCRIPTION =
  'Plumdial’s local service has no mail server set up, so the email is waiting in its outbox folder ' +
  '(plumdial/outbox in your data folder, usually ~/.local/share). Open the newest file there, then come back here to sign in.';

/** Where the check-email screen sends the user, by where the identity service's mail went. */
export function checkEmailDescription(mail: MailDelivery): string {
  return mail === 'outbox' ? OUTBOX_DESCRIPTION : SCREEN_TEXTS['check-email'].description;
}

export const CHECKING_TEXTS = { title: 'One moment…', description: 'Checking your account.' };

export const SUBMIT_LABELS: Record<'sign-in' | 'sign-up' | 'recover', string> = {
  'sign-in': 'Sign in',
  'sign-up': 'Create account',
  recover: 'Send reset link',
};

export const TEXTS = {
  welcome: 'Welcome to Plumdial',
  productName: 'Plumdial',
  heroLines: ['Your day.', 'With a little', 'breathing room.'],
  heroText: 'A clearer calendar, lighter lists, and a plan that can change with you.',
  dayNote: { weekday: 'THURSDAY', day: '15', title: 'A fresh page', text: 'Time for what matters' },
  divider: 'or use your email',
  emailLabel: 'Email address',
  emailPlaceholder: 'you@example.com',
  passwordLabel: 'Password',
  forgotPassword: 'Forgot password?',
  show: 'Show',
  hide: 'Hide',
  showPassword: 'Show password',
  hidePassword: 'Hide password',
  passwordHint: 'Use at least 8 characters. A longer, unique password is better.',
  confirmLabel: 'Confirm password',
  consentStart: 'I agree to the',
  terms: 'Terms',
  consentMiddle: 'and have read the',
  privacy: 'Privacy notice',
  working: 'One moment…',
  newHere: 'New around here?',
  createAccount: 'Create an account',
  haveAccount: 'Already have a place here?',
  signIn: 'Sign in',
  backToSignIn: 'Back to sign in',
  cancelHandOff: 'Cancel browser sign-in',
  notConfigured:
    'Plumdial sign-in needs the project’s public Supabase settings. Add them to the local environment and rebuild the app.',
} as const;

/** One sentence per outcome of an account action; the identity service's own texts are never shown. */
export const FEEDBACK = {
  agreeFirst: 'Please agree to the terms before continuing.',
  finishInBrowser: 'Finish signing in in your browser. Plumdial will open here when you’re done.',
  openFailed: 'We couldn’t open sign-in. Check your connection and try again.',
  interrupted: 'Sign-in was interrupted. Please try again.',
  finishFailed: 'We couldn’t finish sign-in. Please try again.',
  passwordsDiffer: 'Your passwords don’t match. Give them another look.',
  rateLimited: 'A few too many attempts. Wait a moment, then try again.',
  weakPassword: 'Choose a stronger password with letters, numbers, and symbols.',
  signInFailed: 'We couldn’t sign you in. Check your details or reset your password.',
  accountExists: 'There’s already an account with this email. Sign in instead.',
  stepFailed: 'We couldn’t complete that step. Check your connection and try again.',
  signOutFailed: 'Couldn’t sign out. Try again.',
  browserTimedOut: 'Your browser didn’t come back to Plumdial. Try again, or sign in with your email.',
} as const;

/** How long the window waits for a browser sign-in to come back: far longer than signing in takes. */
export const HAND_OFF_MS = 10 * 60 * 1000;

export const GOOGLE_NOT_CONNECTED = 'Google could not connect. Try Add account again.';
/** When the shell's calendar service stopped for good. */
export const SERVICE_LOST = 'Plumdial’s calendar service stopped. Quit Plumdial and open it again to reconnect.';
export const UNNAMED_ACCOUNT = 'Your account';

/** The feedback for a failed e-mail action, by the identity service's error code. */
export function emailActionFeedback(code: string | undefined, screen: 'sign-in' | 'sign-up' | 'recover'): string {
  switch (code) {
    case 'over_request_rate_limit':
    case 'over_email_send_rate_limit':
      return FEEDBACK.rateLimited;
    case 'weak_password':
      return FEEDBACK.weakPassword;
    case 'user_already_exists':
      return FEEDBACK.accountExists;
    default:
      return screen === 'sign-in' ? FEEDBACK.signInFailed : FEEDBACK.stepFailed;
  }
}

/** Sentences that report progress rather than a failure; every other feedback sentence is an error. */
const PROGRESS_FEEDBACK: ReadonlySet<string> = new Set([FEEDBACK.finishInBrowser]);

export function isErrorFeedback(text: string): boolean {
  return text !== '' && !PROGRESS_FEEDBACK.has(text);
}
