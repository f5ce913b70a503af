// Whose events the status-bar item shows, and the pushes of its list to the
// native side. Pushes are chained so they arrive in order, and a push started
// for an earlier owner is dropped, so a slow push for the previous user never
// lands after a switch or a sign-out.
import { invoke, type MenuBarEvent } from './shell';

let owner = '';
let generation = 0;
let chain: Promise<unknown> = Promise.resolve();

function push(events: MenuBarEvent[]): Promise<void> {
  const captured = generation;
  chain = chain
    .catch(() => {})
    .then(() => (captured === generation ? invoke('sync_menu_bar', { events }) : undefined));
  // The item only mirrors state: a refused push leaves its last list in place.
  return chain.then(
    () => {},
    () => {},
  );
}

export function menuBarOwner(): string {
  return owner;
}

/** A new owner empties the item until that user's first feed arrives. */
export function setMenuBarOwner(userId: string): Promise<void> {
  if (userId === owner) return Promise.resolve();
  owner = userId;
  generation += 1;
  return push([]);
}

export function clearMenuBar(): Promise<void> {
  void setMenuBarOwner('');
  return push([]);
}
