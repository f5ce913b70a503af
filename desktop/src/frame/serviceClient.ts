// The one way the web UI calls the calendar service: the session's bearer token
// is the only credential, and the response comes back untouched.
import type { IdentityClient } from './identity';

export const NOT_CONFIGURED_MESSAGE = 'Plumdial sign-in is not configured.';
export const SESSION_EXPIRED_MESSAGE = 'Your session expired. Sign in again to load calendars.';

export type ServiceRequest = (path: string, init?: RequestInit) => Promise<Response>;

export interface ServiceClientOptions {
  /** Null when the build has no identity service configuration. */
  auth: IdentityClient | null;
  origin: string;
  fetch?: typeof fetch;
}

export function createServiceClient({ auth, origin, fetch: given }: ServiceClientOptions): ServiceRequest {
  // Looked up per call, so the page's fetch is used as it stands at that moment.
  const send: typeof fetch = given ?? ((input, init) => fetch(input, init));
  return async (path, init = {}) => {
    if (!auth) throw new Error(NOT_CONFIGURED_MESSAGE);
    // getSession refreshes an expired access token before answering; every call
    // reads it anew so a call after a refresh carries the new token.
    let token: string | undefined;
    try {
      const { data, error } = await auth.getSession();
      token = error ? undefined : data.session?.access_token;
    } catch {
      token = undefined;
    }
    if (!token) throw new Error(SESSION_EXPIRED_MESSAGE);

    const headers = new Headers(init.headers);
    headers.set('Authorization', `Bearer ${token}`);
    // Cookies or the browser's own HTTP authentication must never ride along:
    // the bearer token alone says who is calling.
    return send(new URL(path, origin).href, { ...init, headers, credentials: 'omit' });
  };
}
