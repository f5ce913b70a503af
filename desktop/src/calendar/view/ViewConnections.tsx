// What the calendar view draws for the account connections and the calendar
// file import: the Apple form for the sidebar's notice, the connected accounts
// and the import action in the account dialog, the import's status over the
// calendar while that dialog is closed, and the hint while a file is dragged
// over the window. The view owns the feed these act on; this is only where
// they are drawn and what reloads after them.
import { useCallback, useMemo, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import {
  AppleConnectDialog,
  CaldavConnectDialog,
  ConnectionsPanel,
  useAccountRemoval,
  useConnectionOverview,
  useSyncNow,
} from '../../connections';
import type { ServiceRequest, ServiceUpload } from '../../lib';
import { IMPORT_TEXTS, ImportPanel, ImportStatus, useCalendarImport, useFileDrop } from '../../import';
import type { FeedAccount, ReloadOptions } from '../feed';

export interface ViewConnectionsInputs {
  request: ServiceRequest;
  upload: ServiceUpload | undefined;
  openExternal: ((url: string) => unknown) | undefined;
  /** Starts a Google connection; absent where the platform cannot. */
  connect: (() => void | Promise<void>) | undefined;
  accounts: readonly FeedAccount[];
  reload: (options?: ReloadOptions) => void;
  /** The feed's part of a confirmed removal. */
  removeAccount: (accountId: string) => void;
  /** Replaces the view's status line until the next feed. */
  setStatus: (text: string) => void;
  /** The connection notice's text: the first of warning, connection message and status. */
  notice: string;
  /** The account dialog's element for the connections, while the dialog is open. */
  host: HTMLElement | null;
}

export interface ViewConnections {
  sidebarAppleConnect: ReactNode;
  /** Starts a Google connection, only where this copy can connect Google at all. */
  googleConnect: (() => void | Promise<void>) | undefined;
  /** Drawn at the end of the view. */
  layers: ReactNode;
}

export function useViewConnections(inputs: ViewConnectionsInputs): ViewConnections {
  const { request, upload, openExternal, connect, reload, removeAccount, setStatus, host } = inputs;
  const removal = useAccountRemoval({ request, removed: removeAccount, setStatus });

  // What the service adds to the feed's accounts, asked again as they change
  // and whenever the account dialog opens.
  const accountKey = `${host ? 'open' : 'closed'}:${inputs.accounts.map((account) => account.id).join(',')}`;
  const { overview, replace } = useConnectionOverview(request, accountKey);
  const googleConnect = overview?.google ? connect : undefined;
  const synced = useCallback(() => reload({ forgetRange: true }), [reload]);
  const syncNow = useSyncNow({ request, replace, synced });

  // From the sidebar's notice the stored snapshot had no account, so there is
  // nothing under it to go stale; from the panel the calendars changed under it.
  const sidebarAppleConnect = useMemo(
    () => (
      <>
        <AppleConnectDialog
          request={request}
          onConnected={() => reload({ forgetRange: true })}
          {...(openExternal ? { openExternal } : {})}
        />
        <CaldavConnectDialog request={request} onConnected={() => reload({ forgetRange: true })} />
      </>
    ),
    [request, reload, openExternal],
  );

  const afterImport = useCallback(() => reload({ forgetRange: true, dropSnapshot: true }), [reload]);
  const importer = useCalendarImport({ upload, onImported: afterImport });
  const draggingFiles = useFileDrop(importer.dropped);

  const layers = (
    <>
      {host &&
        createPortal(
          <>
            <ConnectionsPanel
              accounts={inputs.accounts}
              {...(googleConnect ? { onAdd: () => void googleConnect() } : {})}
              overview={overview}
              syncNow={syncNow}
              caldavConnect={
                <CaldavConnectDialog
                  request={request}
                  onConnected={() => reload({ forgetRange: true, dropSnapshot: true })}
                />
              }
              removingId={removal.removingId}
              onRemove={removal.remove}
              status={inputs.notice}
              appleConnect={
                <AppleConnectDialog
                  request={request}
                  onConnected={() => reload({ forgetRange: true, dropSnapshot: true })}
                  {...(openExternal ? { openExternal } : {})}
                />
              }
            />
            {upload && <ImportPanel importer={importer} />}
          </>,
          host,
        )}
      {!host && <ImportStatus importer={importer} className="is-floating" />}
      {upload && draggingFiles && (
        <div className="import-drop-overlay" aria-hidden="true">
          <p>{IMPORT_TEXTS.dropHint}</p>
        </div>
      )}
    </>
  );
  return { sidebarAppleConnect, googleConnect, layers };
}
