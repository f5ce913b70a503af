// The list of connected calendar accounts, with the ways to add and remove
// them. It holds no state of its own: the calendar view owns the feed it
// lists and the removal it runs; the service's overview adds each row's
// server, calendars and last sync.
import type { ReactNode } from 'react';
import { connectedAccounts, type FeedAccount } from '../calendar/feed';
import './connections.css';
import type { AccountDetails, ConnectionOverview } from './overview';
import { syncTimeText } from './syncTime';
import { CONNECTION_TEXTS as T, lastSynced, removeLabel, syncLabel } from './texts';
import type { SyncNow } from './useSyncNow';

export interface ConnectionsPanelProps {
  accounts: readonly FeedAccount[];
  /** Starts a Google connection; without it no Google button is offered. */
  onAdd?: () => void;
  /** The account whose removal runs, or null. */
  removingId: string | null;
  onRemove: (accountId: string) => void;
  /** The Apple Calendar connection form. */
  appleConnect: ReactNode;
  /** The form for any other CalDAV server. */
  caldavConnect?: ReactNode;
  /** What the service adds to each row; null while unknown. */
  overview?: ConnectionOverview | null;
  syncNow?: SyncNow;
  /** The first thing worth saying about the connections, or empty. */
  status: string;
  /** For the "synced 5 minutes ago" texts; the current time when absent. */
  now?: number;
}

function AccountRow({
  account,
  details,
  removing,
  removingThis,
  onRemove,
  syncNow,
  now,
}: {
  account: FeedAccount;
  details: AccountDetails | undefined;
  removing: boolean;
  removingThis: boolean;
  onRemove: (accountId: string) => void;
  syncNow: SyncNow | undefined;
  now: number;
}) {
  const syncing = syncNow?.syncingIds.has(account.id) ?? false;
  const failure = syncNow?.failures[account.id] ?? '';
  const error = failure || details?.syncError || '';
  // The last sync that worked; the error line below says what the latest one met.
  const good = details?.lastSuccessAt ?? (details && !details.syncError ? details.syncedAt : null);
  const syncedText = !details ? '' : good ? lastSynced(syncTimeText(good, now)) : T.neverSynced;
  return (
    <li className="connections-row">
      <div className="connections-row-main">
        <span className="connections-dot" aria-hidden="true" />
        <span className="connections-email" title={account.email}>
          {account.email}
        </span>
        {details?.server && <span className="connections-server">{details.server}</span>}
      </div>
      {details && (
        <>
          <ul className="connections-calendars" aria-label={`${T.calendarsOf}: ${account.email}`}>
            {details.calendars.length === 0 && <li className="connections-calendar">{T.noCalendars}</li>}
            {details.calendars.map((calendar) => (
              <li key={calendar.id} className="connections-calendar">
                <span
                  className="connections-calendar-dot"
                  aria-hidden="true"
                  style={calendar.color ? { background: calendar.color } : undefined}
                />
                {calendar.name}
              </li>
            ))}
          </ul>
          <p className="connections-synced">{syncedText}</p>
        </>
      )}
      {error && (
        <p className="connections-row-error" role="status">
          {error}
        </p>
      )}
      <div className="connections-row-actions">
        {syncNow && details && (
          <button
            type="button"
            className="connections-sync"
            aria-label={syncLabel(account.email)}
            disabled={syncing}
            onClick={() => syncNow.sync(account.id)}
          >
            {syncing ? T.syncing : T.syncNow}
          </button>
        )}
        <button
          type="button"
          className="connections-remove"
          aria-label={removeLabel(account.email)}
          disabled={removing}
          onClick={() => onRemove(account.id)}
        >
          {removingThis ? T.removing : T.remove}
        </button>
      </div>
    </li>
  );
}

export function ConnectionsPanel({
  accounts: all,
  onAdd,
  removingId,
  onRemove,
  appleConnect,
  caldavConnect,
  overview,
  syncNow,
  status,
  now,
}: ConnectionsPanelProps) {
  const removing = removingId !== null;
  // Every user's own calendar on this device is in the feed too, but it is not a connection to list.
  const accounts = connectedAccounts(all);
  const details = new Map((overview?.accounts ?? []).map((row) => [row.id, row]));
  const time = now ?? Date.now();
  return (
    <section className="connections-panel" aria-label={T.panelHeading}>
      <div className="connections-heading">
        <h3>{T.panelHeading}</h3>
      </div>
      <div className="connections-add-row">
        {onAdd && (
          <button type="button" className="connections-add" onClick={onAdd}>
            <span aria-hidden="true">+</span> {T.addGoogle}
          </button>
        )}
        {appleConnect}
        {caldavConnect}
      </div>
      {accounts.length > 0 && (
        <ul className="connections-list">
          {accounts.map((account) => (
            <AccountRow
              key={account.id}
              account={account}
              details={details.get(account.id)}
              removing={removing}
              removingThis={removingId === account.id}
              onRemove={onRemove}
              syncNow={syncNow}
              now={time}
            />
          ))}
        </ul>
      )}
      <p className="connections-status" role="status">
        {status}
      </p>
    </section>
  );
}
