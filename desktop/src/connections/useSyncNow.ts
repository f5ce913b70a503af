// "Sync now" on an account row: one sync at a time per account; the answer
// replaces the row and, once the service has the server's news, the calendar
// reloads. A sync the service couldn't run says so on that row.
import { useCallback, useRef, useState } from 'react';
import type { ServiceRequest } from '../lib';
import { syncConnection, type AccountDetails } from './overview';
import { CONNECTION_TEXTS } from './texts';

export interface SyncNowDeps {
  request: ServiceRequest;
  replace: (row: AccountDetails) => void;
  /** The calendar's part: load the feed again, the mirror has changed. */
  synced: () => void;
}

export interface SyncNow {
  syncingIds: ReadonlySet<string>;
  /** The sentence for a row whose sync couldn't be run, by account id. */
  failures: Readonly<Record<string, string>>;
  sync: (accountId: string) => void;
}

export function useSyncNow({ request, replace, synced }: SyncNowDeps): SyncNow {
  const [syncingIds, setSyncingIds] = useState<ReadonlySet<string>>(new Set());
  const [failures, setFailures] = useState<Record<string, string>>({});
  const running = useRef(new Set<string>());
  const sync = useCallback(
    (accountId: string) => {
      if (running.current.has(accountId)) return;
      running.current.add(accountId);
      setSyncingIds(new Set(running.current));
      setFailures(({ [accountId]: _gone, ...rest }) => rest);
      void (async () => {
        try {
          const row = await syncConnection(request, accountId);
          replace(row);
          if (row.syncing) setFailures((all) => ({ ...all, [accountId]: CONNECTION_TEXTS.stillSyncing }));
          synced();
        } catch (failure) {
          const text = (failure instanceof Error && failure.message) || CONNECTION_TEXTS.syncFailed;
          setFailures((all) => ({ ...all, [accountId]: text }));
        } finally {
          running.current.delete(accountId);
          setSyncingIds(new Set(running.current));
        }
      })();
    },
    [request, replace, synced],
  );
  return { syncingIds, failures, sync };
}
