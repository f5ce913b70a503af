// Sends create, update and delete requests for the calendar view. Every
// failure ends as one sentence on the view's status line and the editor's
// error line; nothing here throws, and a failed change is never retried.
import type { ServiceRequest } from '../../frame/serviceClient';
import { deviceZone } from '../pickers/zoneModel';
import { buildEventChangeRequest } from './buildRequest';
import { CHANGE_PATH, CHANGE_REJECTED_TEXT, SAVE_FAILED_TEXT } from './texts';
import type { ChangeAction, ChangeableEvent } from './types';

export interface EventChangeContext {
  request: ServiceRequest;
  /**
   * Runs after the service accepted a change: the host aborts the feed request
   * in flight, forgets its loaded range, drops the snapshot and adds one reload
   * (the feed hook's `reload` does all of that).
   */
  afterSuccess: () => void;
  /** The view's warning line; the answer's `warning`, or empty text. */
  setWarning: (text: string) => void;
  setStatus: (text: string) => void;
  setEditorError: (text: string) => void;
  /** The zone for events that carry none; the device zone when not given. */
  deviceZone?: () => string;
}

export type SendEventChange = (action: ChangeAction, event: ChangeableEvent) => Promise<boolean>;

/** A failure with the sentence to show, or none when it carries no text. */
class ChangeFailure extends Error {}

async function readJson(response: Response): Promise<Record<string, unknown> | null> {
  try {
    const body: unknown = await response.json();
    return typeof body === 'object' && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function createSendEventChange(context: EventChangeContext): SendEventChange {
  return async (action, event) => {
    try {
      const body = buildEventChangeRequest(action, event, (context.deviceZone ?? deviceZone)());
      const response = await context.request(CHANGE_PATH, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      if (!response.ok) {
        const answer = await readJson(response);
        throw new ChangeFailure(textOf(answer?.error) || CHANGE_REJECTED_TEXT);
      }
      const answer = await readJson(response);
      // A success answer that cannot be read is a failure without text: the
      // service's outcome is unknown, and the next feed shows the truth.
      if (!answer) throw new ChangeFailure('');
      context.setWarning(textOf(answer.warning));
      context.afterSuccess();
      return true;
    } catch (failure) {
      // Daylight-saving gaps, unknown zones, network failures and a missing
      // session all arrive here as errors whose message is the sentence.
      const text = failure instanceof Error ? failure.message : '';
      context.setStatus(text || CHANGE_REJECTED_TEXT);
      context.setEditorError(text || SAVE_FAILED_TEXT);
      return false;
    }
  };
}
