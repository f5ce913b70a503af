export { AppleConnectDialog, type AppleConnectDialogProps } from './AppleConnectDialog';
export { CaldavConnectDialog, type CaldavConnectDialogProps } from './CaldavConnectDialog';
export { ConnectionsPanel, type ConnectionsPanelProps } from './ConnectionsPanel';
export {
  GOOGLE_CONSENTS_KEY,
  finishGoogleConnection,
  startGoogleConnection,
  type GoogleConnectDeps,
} from './googleConnect';
export {
  APPLE_CONNECTIONS_PATH,
  CONNECTIONS_PATH,
  DESKTOP_CONNECT_FINISH_PATH,
  DESKTOP_CONNECT_PATH,
  finishGoogleConsent,
  connectApple,
  connectCaldav,
  removeConnection,
  requestGoogleConsentUrl,
  type AppleCredentials,
  type CaldavCredentials,
} from './requests';
export {
  CONNECTION_LIST_PATH,
  SYNC_NOW_PATH,
  fetchConnections,
  syncConnection,
  useConnectionOverview,
  type AccountDetails,
  type ConnectionOverview,
} from './overview';
export { caldavFormProblem, serverUrlFor, CALDAV_PRESETS } from './caldavForm';
export { APPLE_ACCOUNT_URL, CONNECTION_TEXTS, removeLabel, syncLabel } from './texts';
export { useAccountRemoval, type AccountRemoval, type AccountRemovalDeps } from './useAccountRemoval';
export { useSyncNow, type SyncNow } from './useSyncNow';
