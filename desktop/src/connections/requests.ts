// The connection requests to the calendar service. Each answers with the
// sentence to show when it fails, so the components only decide where it goes.
import type { ServiceRequest } from '../lib';
import { serverName } from './caldavForm';
import { CONNECTION_TEXTS, caldavFailed } from './texts';

export const DESKTOP_CONNECT_PATH = '/api/google/desktop-connect';
export const DESKTOP_CONNECT_FINISH_PATH = '/api/google/desktop-connect/finish';
export const CONNECTIONS_PATH = '/api/google/connections';
export const APPLE_CONNECTIONS_PATH = '/api/apple/connections';

type Answer = Record<string, unknown>;

/**
 * The service's answers are parsed before their status is looked at, so an
 * answer that is not JSON fails with the parser's own message.
 */
async function readAnswer(response: Response): Promise<Answer> {
  const body: unknown = await response.json();
  return typeof body === 'object' && body !== null ? (body as Answer) : {};
}

const errorOf = (answer: Answer, fallback: string) =>
  typeof answer.error === 'string' && answer.error !== '' ? answer.error : fallback;

function postJson(request: ServiceRequest, path: string, body: unknown): Promise<Response> {
  return request(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}

/** Asks the service for Google's consent address, bound to this app by the challenge. */
export async function requestGoogleConsentUrl(
  request: ServiceRequest,
  drive: boolean,
  appChallenge: string,
): Promise<string> {
  const response = await postJson(request, DESKTOP_CONNECT_PATH, { drive, appChallenge });
  const answer = await readAnswer(response);
  const url = typeof answer.url === 'string' ? answer.url : '';
  if (!response.ok || url === '') throw new Error(errorOf(answer, CONNECTION_TEXTS.connectFailed));
  return url;
}

/** Answers whether the service added the account of the consent that code and verifier finish. */
export async function finishGoogleConsent(request: ServiceRequest, code: string, verifier: string): Promise<boolean> {
  const response = await postJson(request, DESKTOP_CONNECT_FINISH_PATH, { code, verifier });
  const answer = await readAnswer(response);
  return response.ok && answer.status === 'added';
}

/** Answers whether the service removed the account; a request that could not be made is a refusal too. */
export async function removeConnection(request: ServiceRequest, accountId: string): Promise<boolean> {
  try {
    const response = await request(CONNECTIONS_PATH, {
      method: 'DELETE',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ accountId }),
    });
    return response.ok;
  } catch {
    // Not sent at all: the same outcome for the user as a refusal.
    return false;
  }
}

export interface AppleCredentials {
  email: string;
  password: string;
}

/**
 * Sends the request and reads its answer; `fallback` stands for whatever the
 * engine would say instead: a request that could not be made ("Load failed")
 * or an answer that is not the service's JSON is never shown as such.
 */
async function postForAnswer(
  request: ServiceRequest,
  path: string,
  body: unknown,
  fallback: string,
  onAnswer: () => void = () => {},
): Promise<{ response: Response; answer: Answer }> {
  let response: Response;
  try {
    response = await postJson(request, path, body);
  } catch {
    onAnswer();
    throw new Error(fallback);
  }
  onAnswer();
  try {
    return { response, answer: await readAnswer(response) };
  } catch {
    throw new Error(fallback);
  }
}

/**
 * Sends the Apple Account credentials. `onAnswer` runs as soon as the answer
 * arrives and before it is read, so the password leaves the form at once.
 */
export async function connectApple(
  request: ServiceRequest,
  credentials: AppleCredentials,
  onAnswer: () => void,
): Promise<void> {
  const fallback = CONNECTION_TEXTS.appleFailed;
  const { response, answer } = await postForAnswer(request, APPLE_CONNECTIONS_PATH, credentials, fallback, onAnswer);
  if (!response.ok) throw new Error(errorOf(answer, fallback));
}

export interface CaldavCredentials {
  serverUrl: string;
  username: string;
  password: string;
}

/** The same for a CalDAV server the user named; its failures name that server. */
export async function connectCaldav(
  request: ServiceRequest,
  credentials: CaldavCredentials,
  onAnswer: () => void,
): Promise<void> {
  const fallback = caldavFailed(serverName(credentials.serverUrl));
  // `email` too: the account is known by its login, whichever it is.
  const body = { ...credentials, email: credentials.username };
  const { response, answer } = await postForAnswer(request, APPLE_CONNECTIONS_PATH, body, fallback, onAnswer);
  if (!response.ok) throw new Error(errorOf(answer, fallback));
}
