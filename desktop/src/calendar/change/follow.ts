// After the service accepted a change, the event it changed has a new version
// tag, and possibly a new id (a created event gets its first one; a series
// whose rhythm moved renames its occurrences). Copies the client still holds
// (the grid's local copy, an open draft, a change waiting to be sent) name
// the old version until the next feed arrives; sending one of them as it is
// would be refused as "changed elsewhere". These pure rules carry such a copy
// over to the version the change produced.
import type { ChangeAction, ChangeStep, ChangeableEvent, EventVersion } from './types';

export function versionOf(event: ChangeableEvent): EventVersion {
  return { eventId: event.source?.eventId ?? '', ...(event.etag !== undefined ? { etag: event.etag } : {}) };
}

/**
 * The step an accepted change took, from the request as sent and the
 * service's answer; none for a delete (nothing is left to change) or an
 * event without a calendar. An answer without `etag` leaves the new version
 * unnamed: a follow-up then sends no etag (last write wins) rather than one
 * that is certain to be refused.
 */
export function stepOf(
  action: ChangeAction,
  sent: ChangeableEvent,
  answer: Record<string, unknown>,
): ChangeStep | null {
  if (action === 'delete' || !sent.source) return null;
  const before = versionOf(sent);
  const eventId = typeof answer.eventId === 'string' && answer.eventId !== '' ? answer.eventId : before.eventId;
  const etag = typeof answer.etag === 'string' ? answer.etag : undefined;
  return { requestId: sent.id, before, after: { eventId, ...(etag !== undefined ? { etag } : {}) } };
}

/**
 * The copy carried over the step when it names exactly the version the step
 * left; otherwise the same object. A copy naming another version (one a newer
 * feed brought) is not touched: if that version is outdated, the service must
 * still refuse it.
 */
export function followStep<E extends ChangeableEvent>(event: E, step: ChangeStep): E {
  if (event.id !== step.requestId || !event.source) return event;
  const version = versionOf(event);
  if (version.eventId !== step.before.eventId || version.etag !== step.before.etag) return event;
  const followed: E = { ...event, source: { ...event.source, eventId: step.after.eventId } };
  if (step.after.etag !== undefined) followed.etag = step.after.etag;
  else delete followed.etag;
  // Grid copies also carry the id under the feed's own name.
  if ('googleEventId' in followed) (followed as { googleEventId?: string }).googleEventId = step.after.eventId;
  return followed;
}

/** The copy carried over several steps, in the order the service took them. */
export function followSteps<E extends ChangeableEvent>(event: E, steps: readonly ChangeStep[]): E {
  return steps.reduce(followStep, event);
}
