// Sends create, update and delete requests for the calendar view. Every
// failure ends as one sentence on the view's status line and the editor's
// error line; nothing here throws, and a failed change is never retried.
import type { ServiceRequest } from '../../lib';
import { deviceZone } from '../pickers';
import { buildEventChangeRequest } from './buildRequest';
import { CHANGE_PATH, CHANGE_REJECTED_TEXT, SAVE_FAILED_TEXT } from './texts';
import { followSteps, stepOf } from './follow';
import type { ChangeAction, ChangeStep, ChangeableEvent } from './types';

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
  /**
   * Runs before `afterSuccess` for every accepted change but a delete: the
   * host carries the copies it holds of that event (the grid's, an open
   * draft) over to the version the change produced (see `followStep`).
   */
  onStep?: (step: ChangeStep) => void;
}

export interface SendOptions {
  /**
   * Once the service accepted this change (a delete included): every step the
   * event has taken lately, this change's last. `followSteps` with them
   * carries any copy of the event to the version now stored (the editor
   * follows the copy it puts on the grid).
   */
  onAccepted?: (steps: readonly ChangeStep[]) => void;
}

export type SendEventChange = (action: ChangeAction, event: ChangeableEvent, options?: SendOptions) => Promise<boolean>;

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

/**
 * The changes of one event (by its local id): the end of the last one sent,
 * and the steps the service has accepted.
 */
interface EventChain {
  last: Promise<unknown>;
  steps: ChangeStep[];
}

/** Events whose steps are remembered, and steps kept per event; older ones are forgotten. */
const REMEMBERED_EVENTS = 64;
const REMEMBERED_STEPS = 16;

export function createSendEventChange(context: EventChangeContext): SendEventChange {
  // Changes to one event go out one after another. Pointer and keyboard
  // changes are sent without waiting, so two may be under way at once (the
  // Down arrow held on a resize handle); sent side by side, both would name
  // the version the grid showed, and the service would refuse the second as
  // "changed elsewhere" — or, for a just-created event, the second would name
  // no event at all. Waiting for the previous answer costs one round trip per
  // step and tells the next change the version to name. The steps are kept a
  // while after the answer too: a key press handled before the view has
  // redrawn with the followed copy still holds the old one.
  const chains = new Map<string, EventChain>();

  function chainOf(id: string): EventChain {
    const chain = chains.get(id) ?? { last: Promise.resolve(), steps: [] };
    chains.delete(id);
    chains.set(id, chain);
    if (chains.size > REMEMBERED_EVENTS) chains.delete(chains.keys().next().value!);
    return chain;
  }

  async function send(action: ChangeAction, event: ChangeableEvent, chain: EventChain, options?: SendOptions) {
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
      const step = stepOf(action, event, answer);
      if (step) {
        chain.steps = [...chain.steps, step].slice(-REMEMBERED_STEPS);
        context.onStep?.(step);
      }
      options?.onAccepted?.(chain.steps);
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
  }

  return (action, event, options) => {
    const chain = chainOf(event.id);
    // `send` never rejects, so a failed change does not stop the ones after it.
    const result = chain.last.then(() => send(action, followSteps(event, chain.steps), chain, options));
    chain.last = result;
    return result;
  };
}
