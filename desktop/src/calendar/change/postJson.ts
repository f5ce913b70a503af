// The editor's own JSON posting (invitation answers, and the "More" panel's
// requests): a non-success answer fails with its `error` sentence.
import type { ServiceRequest } from '../../lib';
import { CHANGE_PATH, POST_FAILED_TEXT } from './texts';
import type { ChangeableEvent, RespondRequest, ResponseStatus } from './types';

export type PostResult = { ok: true; body: Record<string, unknown> } | { ok: false; error: string };

export async function postJson(
  request: ServiceRequest,
  path: string,
  body: unknown,
  fallback = POST_FAILED_TEXT,
): Promise<PostResult> {
  try {
    const response = await request(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    let answer: unknown = null;
    try {
      answer = await response.json();
    } catch (unreadable) {
      // A success answer must be JSON; a failed one may be anything.
      if (response.ok) throw unreadable;
    }
    const record = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
    if (!response.ok) {
      return { ok: false, error: typeof record.error === 'string' && record.error ? record.error : fallback };
    }
    return { ok: true, body: record };
  } catch (failure) {
    return { ok: false, error: (failure instanceof Error && failure.message) || fallback };
  }
}

/** The body of an invitation answer for the draft's occurrence. */
export function buildRespondRequest(event: ChangeableEvent, responseStatus: ResponseStatus): RespondRequest {
  return {
    action: 'respond',
    accountId: event.source?.accountId ?? '',
    calendarId: event.source?.calendarId ?? '',
    eventId: event.source?.eventId ?? '',
    responseStatus,
    ...(event.etag !== undefined ? { etag: event.etag } : {}),
  };
}

export function sendRespond(
  request: ServiceRequest,
  event: ChangeableEvent,
  responseStatus: ResponseStatus,
): Promise<PostResult> {
  return postJson(request, CHANGE_PATH, buildRespondRequest(event, responseStatus));
}
