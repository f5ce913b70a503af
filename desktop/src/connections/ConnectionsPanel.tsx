// The list of connected calendar accounts, with the ways to add and remove
// them. It holds no state of its own: the calendar view owns the feed it
// lists and the removal it runs.
import type { ReactNode } from 'react';
import { connectedAccounts, type FeedAccount } from '../calendar/feed';
import './connections.css';
import { CONNECTION_TEXTS as T, removeLabel } from './texts';

export interface ConnectionsPanelProps {
  accounts: readonly FeedAccount[];
  /** Starts a Google connection; without it no "Add account" button is offered. */
  onAdd?: () => void;
  /** The account whose removal runs, or null. */
  removingId: string | null;
  onRemove: (accountId: string) => void;
  /** The Apple Calendar connection form. */
  appleConnect: ReactNode;
  /** The first thing worth saying about the connections, or empty. */
  status: string;
}

export function ConnectionsPanel({
  accounts: all,
  onAdd,
  removingId,
  onRemove,
  appleConnect,
  status,
}: ConnectionsPanelProps) {
  const removing = removingId !== null;
  // Every user's own calendar on this device is in the feed too, but it is not a connection to list.
  const accounts = connectedAccounts(all);
  return (
    <section className="connections-panel" aria-label={T.panelHeading}>
      <div className="connections-heading">
        <h3>{T.panelHeading}</h3>
        {onAdd && (
          <button type="button" className="connections-add" onClick={onAdd}>
            <span aria-hidden="true">+</span> {T.addAccount}
          </button>
        )}
      </div>
      {appleConnect}
      {accounts.length > 0 && (
        <ul className="connections-list">
          {accounts.map((account) => (
            <li key={account.id} className="connections-row">
              <span className="connections-dot" aria-hidden="true" />
              <span className="connections-email" title={account.email}>
                {account.email}
              </span>
              <button
                type="button"
                className="connections-remove"
                aria-label={removeLabel(account.email)}
                disabled={removing}
                onClick={() => onRemove(account.id)}
              >
                {removingId === account.id ? T.removing : T.remove}
              </button>
            </li>
          ))}
        </ul>
      )}
      <p className="connections-status" role="status">
        {status}
      </p>
    </section>
  );
}
