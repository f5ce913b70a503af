// The scheduled reminders on the native side. Calls are chained so they reach
// the scheduler in order; clearing raises the generation so that a sync queued
// before a sign-out is dropped.
import { invoke } from './shell';

let generation = 0;
let chain: Promise<unknown> = Promise.resolve();

/** Removes every scheduled reminder; the answer is of no interest. */
export function clearReminders(): Promise<void> {
  generation += 1;
  const captured = generation;
  chain = chain
    .catch(() => {})
    .then(() => (captured === generation ? invoke('sync_reminders', { reminders: [] }) : undefined));
  return chain.then(
    () => {},
    () => {},
  );
}
