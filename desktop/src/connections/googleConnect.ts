// Google connections. Starting one: the service makes the consent address and
// the system browser does the rest. Finishing one: the browser comes back to
// the app's deep link with a one-time code, which only this app, signed in as
// the user who started, can turn into an account: the service also asks for
// the verifier whose hash this app sent at the start. A consent link passed
// on to someone else therefore ends in their app, which can't finish it.
import type { ServiceRequest } from '../lib';
import { readStored, writeStored } from '../lib';
import { finishGoogleConsent, requestGoogleConsentUrl } from './requests';

export interface GoogleConnectDeps {
  request: ServiceRequest;
  openExternal: (url: string) => Promise<void>;
}

/** The verifiers of this app's consents in flight, by their challenge. */
export const GOOGLE_CONSENTS_KEY = 'plumdial:google-consents:v1';
// As long as the service keeps a consent, and as many as it keeps per user.
const CONSENT_MS = 10 * 60 * 1000;
const MAX_CONSENTS = 5;

interface KeptConsent {
  challenge: string;
  verifier: string;
  startedAt: number;
}

function keptConsents(now: number): KeptConsent[] {
  try {
    const kept: unknown = JSON.parse(readStored(GOOGLE_CONSENTS_KEY) ?? '[]');
    if (!Array.isArray(kept)) return [];
    return kept.filter(
      (entry): entry is KeptConsent =>
        typeof entry === 'object' &&
        entry !== null &&
        typeof entry.challenge === 'string' &&
        typeof entry.verifier === 'string' &&
        typeof entry.startedAt === 'number' &&
        now - entry.startedAt < CONSENT_MS,
    );
  } catch {
    // A damaged record: the consents in it can't be finished, new ones can.
    return [];
  }
}

const keep = (consents: KeptConsent[]) => writeStored(GOOGLE_CONSENTS_KEY, JSON.stringify(consents));

function base64url(bytes: Uint8Array): string {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** A fresh verifier (43 characters of base64url) and its S256 challenge. */
export async function newConsentVerifier(): Promise<{ verifier: string; challenge: string }> {
  const verifier = base64url(crypto.getRandomValues(new Uint8Array(32)));
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return { verifier, challenge: base64url(new Uint8Array(digest)) };
}

/** Fails with the sentence to show when the service will not start one. */
export async function startGoogleConnection(
  { request, openExternal }: GoogleConnectDeps,
  drive = false,
): Promise<void> {
  const { verifier, challenge } = await newConsentVerifier();
  const url = await requestGoogleConsentUrl(request, drive, challenge);
  const now = Date.now();
  keep([...keptConsents(now), { challenge, verifier, startedAt: now }].slice(-MAX_CONSENTS));
  await openExternal(url);
}

/**
 * Finishes the consent the link's `flow` names with its `code`. Answers
 * whether the account was added; a consent this app did not start, or one it
 * no longer knows, is not sent at all.
 */
export async function finishGoogleConnection(request: ServiceRequest, code: string, flow: string): Promise<boolean> {
  const consents = keptConsents(Date.now());
  const mine = consents.find((consent) => consent.challenge === flow);
  if (!mine) return false;
  // Spent by this attempt whatever comes of it, as the code is.
  keep(consents.filter((consent) => consent !== mine));
  try {
    return await finishGoogleConsent(request, code, mine.verifier);
  } catch {
    // Not sent, or an answer that isn't JSON: the same outcome for the user.
    return false;
  }
}
