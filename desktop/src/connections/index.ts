export { AppleConnectDialog, type AppleConnectDialogProps } from './AppleConnectDialog';
export { ConnectionsPanel, type ConnectionsPanelProps } from './ConnectionsPanel';
export { startGoogleConnection, type GoogleConnectDeps } from './googleConnect';
export {
  APPLE_CONNECTIONS_PATH,
  CONNECTIONS_PATH,
  DESKTOP_CONNECT_PATH,
  connectApple,
  removeConnection,
  requestGoogleConsentUrl,
  serverUrlProblem,
  type AppleCredentials,
} from './requests';
export { APPLE_ACCOUNT_URL, CONNECTION_TEXTS, removeLabel } from './texts';
export { useAccountRemoval, type AccountRemoval, type AccountRemovalDeps } from './useAccountRemoval';
