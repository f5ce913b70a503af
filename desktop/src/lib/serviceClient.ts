// The one way the web UI calls the calendar service: the session's bearer token
// is the only credential, and the response comes back untouched.
import type { IdentityClient } from '../account';

export const NOT_CONFIGURED_MESSAGE = 'Plumdial sign-in is not configured.';
export const SESSION_EXPIRED_MESSAGE = 'Your session expired. Sign in again to load calendars.';

export type ServiceRequest = (path: string, init?: RequestInit) => Promise<Response>;

export interface ServiceClientOptions {
  /** Null when the build has no identity service configuration. */
  auth: IdentityClient | null;
  origin: string;
  fetch?: typeof fetch;
}

/**
 * The current session's access token, or the sentence that says why there is
 * none. getSession refreshes an expired access token before answering; every
 * call reads it anew so a call after a refresh carries the new token.
 */
async function bearerToken(auth: IdentityClient | null): Promise<string> {
  if (!auth) throw new Error(NOT_CONFIGURED_MESSAGE);
  let token: string | undefined;
  try {
    const { data, error } = await auth.getSession();
    token = error ? undefined : data.session?.access_token;
  } catch {
    token = undefined;
  }
  if (!token) throw new Error(SESSION_EXPIRED_MESSAGE);
  return token;
}

export function createServiceClient({ auth, origin, fetch: given }: ServiceClientOptions): ServiceRequest {
  // Looked up per call, so the page's fetch is used as it stands at that moment.
  const send: typeof fetch = given ?? ((input, init) => fetch(input, init));
  return async (path, init = {}) => {
    const token = await bearerToken(auth);
    const headers = new Headers(init.headers);
    headers.set('Authorization', `Bearer ${token}`);
    // Cookies or the browser's own HTTP authentication must never ride along:
    // the bearer token alone says who is calling.
    return send(new URL(path, origin).href, { ...init, headers, credentials: 'omit' });
  };
}

export interface UploadOptions {
  body: Blob;
  contentType: string;
  signal?: AbortSignal;
  /** Bytes of the body sent so far, and the body's size. */
  onProgress?: (sent: number, total: number) => void;
}

export interface UploadAnswer {
  status: number;
  /** The answer's body as text; the caller parses it. */
  text: string;
}

export type ServiceUpload = (path: string, options: UploadOptions) => Promise<UploadAnswer>;

/** Raised when the upload could not reach the service at all. */
export const UPLOAD_NETWORK_FAILURE = 'Upload failed';

export interface ServiceUploadOptions {
  auth: IdentityClient | null;
  origin: string;
  /** Makes the request object; the page's XMLHttpRequest when absent. */
  createRequest?: () => XMLHttpRequest;
}

/**
 * Sends a file's bytes to the service with the same credential rules as
 * `request`. It exists beside `request` because fetch cannot report how much
 * of a request body has been sent, and a large upload needs a progress bar.
 * An abort through the signal rejects with an AbortError.
 */
export function createServiceUpload({ auth, origin, createRequest }: ServiceUploadOptions): ServiceUpload {
  const make = createRequest ?? (() => new XMLHttpRequest());
  return async (path, { body, contentType, signal, onProgress }) => {
    const token = await bearerToken(auth);
    if (signal?.aborted) throw new DOMException('The upload was cancelled.', 'AbortError');
    return new Promise<UploadAnswer>((resolve, reject) => {
      const xhr = make();
      const onAbort = () => xhr.abort();
      const settle = () => signal?.removeEventListener('abort', onAbort);
      xhr.open('POST', new URL(path, origin).href);
      // Like `credentials: 'omit'`: the bearer token alone says who is calling.
      xhr.withCredentials = false;
      xhr.setRequestHeader('Authorization', `Bearer ${token}`);
      xhr.setRequestHeader('Content-Type', contentType);
      // A listener rather than `onprogress`: some engines report upload
      // progress only to listeners that were added before `send`.
      xhr.upload.addEventListener('progress', (event) =>
        onProgress?.(event.loaded, event.lengthComputable ? event.total : body.size),
      );
      xhr.onload = () => {
        settle();
        resolve({ status: xhr.status, text: xhr.responseText });
      };
      xhr.onerror = () => {
        settle();
        reject(new TypeError(UPLOAD_NETWORK_FAILURE));
      };
      xhr.onabort = () => {
        settle();
        reject(new DOMException('The upload was cancelled.', 'AbortError'));
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      xhr.send(body);
    });
  };
}
