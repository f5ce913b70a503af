export { AppleConnectDialog, type AppleConnectDialogProps } from './AppleConnectDialog';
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
  removeConnection,
  requestGoogleConsentUrl,
  serverUrlProblem,
  type AppleCredentials,
} from './requests';
export { APPLE_ACCOUNT_URL, CONNECTION_TEXTS, removeLabel } from './texts';
export { useAccountRemoval, type AccountRemoval, type AccountRemovalDeps } from './useAccountRemoval';
