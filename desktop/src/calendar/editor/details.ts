// The details request of an existing event: the members the feed does not
// carry (guests, permissions, attachments, the version tag).
import type { ServiceRequest } from '../../lib';
import type { EventSource } from '../feed';
import { toWallTime } from '../time';
import { isZoneAccepted } from '../pickers';
import { dayTimesIn, type DayTimes, type EventDraft } from './draft';

export const DETAILS_ANSWER_FAILED = 'Couldn’t load event details.';
export const DETAILS_REQUEST_FAILED = 'Couldn’t load details.';

export interface DetailsAnswer {
  event?: { start?: { dateTime?: string }; end?: { dateTime?: string } };
  features?: Record<string, unknown>;
  etag?: string;
}

export type DetailsResult = { ok: true; answer: DetailsAnswer } | { ok: false; error: string };

export function detailsPath(source: EventSource): string {
  const query = new URLSearchParams({
    accountId: source.accountId,
    calendarId: source.calendarId,
    eventId: source.eventId,
  });
  return `/api/google/events/details?${query.toString()}`;
}

/** Rejects only when aborted, so the caller can tell a cancelled load from a failed one. */
export async function loadEventDetails(
  request: ServiceRequest,
  source: EventSource,
  signal: AbortSignal,
): Promise<DetailsResult> {
  let response: Response;
  let body: unknown;
  try {
    response = await request(detailsPath(source), { signal });
    body = await response.json().catch((unreadable: unknown) => {
      if (response.ok) throw unreadable;
      return null;
    });
  } catch (failure) {
    if (signal.aborted) throw failure;
    return { ok: false, error: (failure instanceof Error && failure.message) || DETAILS_REQUEST_FAILED };
  }
  const record = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
  if (!response.ok) {
    return {
      ok: false,
      error: typeof record.error === 'string' && record.error ? record.error : DETAILS_ANSWER_FAILED,
    };
  }
  return { ok: true, answer: record as DetailsAnswer };
}

/**
 * The draft with the answer laid over it. Edits made while the request ran
 * are kept except where the answer names the same member. The times are
 * shown in the event's own zone (the answer's `timeZone`) when they fit one
 * day there; otherwise in the draft's zone, with the own zone kept for the
 * request in `eventTimeZone`.
 */
export function mergeDetails(draft: EventDraft, answer: DetailsAnswer, calendarZone: string): EventDraft {
  const features = typeof answer.features === 'object' && answer.features !== null ? answer.features : {};
  const own =
    typeof features.timeZone === 'string' && isZoneAccepted(features.timeZone) ? features.timeZone : undefined;
  const start = instantOf(answer.event?.start?.dateTime);
  const end = instantOf(answer.event?.end?.dateTime);
  const fallback = draft.timeZone || calendarZone;
  let zone = own ?? fallback;
  let times: DayTimes | null = null;
  if (start && end) {
    times = own ? dayTimesIn(start, end, own) : null;
    if (!times) {
      zone = fallback;
      const from = toWallTime(start, zone);
      times = { date: from.date, start: from.minutes, end: toWallTime(end, zone).minutes };
    }
  }
  const { eventTimeZone: _before, ...rest } = draft;
  const eventTimeZone = own ?? draft.eventTimeZone;
  return {
    ...rest,
    ...features,
    // The local identity decides which draft an answer belongs to; it never changes.
    id: draft.id,
    timeZone: zone,
    ...(eventTimeZone && eventTimeZone !== zone ? { eventTimeZone } : {}),
    ...(typeof answer.etag === 'string' ? { etag: answer.etag } : {}),
    ...(times && start && end ? { ...times, loadedStart: start, loadedEnd: end } : {}),
  };
}

function instantOf(value: string | undefined): string | undefined {
  return value && Number.isFinite(Date.parse(value)) ? value : undefined;
}
