// The identity client: Supabase Auth's official client, set up for a desktop
// app that finishes browser sign-ins through a deep link.
import { GoTrueClient } from '@supabase/auth-js';
import { config, hasIdentityConfiguration, type AppConfig } from '../frame';

export type IdentityClient = GoTrueClient;

/** The session lives here; the client derives the PKCE verifier's key from it. */
export const AUTH_STORAGE_KEY = 'venna-desktop-auth';

const GOOGLE_SCOPE_PREFIX = 'https://www.googleapis.com/auth/';
const GOOGLE_CALENDAR_SCOPES = [
  'calendar.events',
  'calendar.calendarlist.readonly',
  'calendar.calendars.readonly',
  'calendar.events.freebusy',
];

/** Google's scopes for sign-in (never with Drive) and for connecting an account. */
export function googleScopes(drive = false): string {
  const scopes = ['openid', 'email', 'profile', ...GOOGLE_CALENDAR_SCOPES.map((scope) => GOOGLE_SCOPE_PREFIX + scope)];
  if (drive) scopes.push(`${GOOGLE_SCOPE_PREFIX}drive.file`);
  return scopes.join(' ');
}

/** Where the system browser sends the user after a provider sign-in. */
export function callbackUrl(identifier: string = config.identifier): string {
  return `${identifier}://auth/callback`;
}

function localStore(): Storage | undefined {
  try {
    return window.localStorage ?? undefined;
  } catch {
    // Refused storage: the client keeps the session in memory for this page.
    return undefined;
  }
}

/**
 * Creates the client, which at once loads the stored session and starts
 * refreshing it. A build without an identity service gets none.
 */
export function createIdentityClient(
  record: Pick<AppConfig, 'identityOrigin' | 'publishableKey'> = config,
): IdentityClient | null {
  if (!hasIdentityConfiguration(record)) return null;
  return new GoTrueClient({
    url: `${record.identityOrigin.trim().replace(/\/+$/, '')}/auth/v1`,
    headers: { apikey: record.publishableKey },
    storageKey: AUTH_STORAGE_KEY,
    storage: localStore(),
    flowType: 'pkce',
    // The page is the app's own document; a session never arrives in its address.
    detectSessionInUrl: false,
    autoRefreshToken: true,
    persistSession: true,
  });
}
