// The root of the page: the account screens until a user is signed in.
import { useCallback, useEffect, useReducer, type MouseEvent } from 'react';
import { AccountScreen, type Provider } from './AccountScreen';
import { config, hasIdentityConfiguration, siteUrl } from './config';
import { initialRootState, rootReducer, type AccountScreenName, type EditableField } from './rootState';
import { openExternal, startWindowDrag } from './shell';
import { startZoom } from './zoomControl';

export interface RootViewProps {
  /** Whether the build carries the identity service's address and publishable key. */
  identityConfigured?: boolean;
}

export function RootView({ identityConfigured = hasIdentityConfiguration(config) }: RootViewProps) {
  const [state, dispatch] = useReducer(rootReducer, initialRootState);

  useEffect(() => {
    // The stored menu-bar visibility is applied here, before the zoom, once the
    // menu bar feed exists.
    const stopZoom = startZoom();
    // Session events and the verification of the stored user start here once the
    // identity client exists, and so does deep-link handling in the desktop
    // build. Without a client there is no stored session to examine.
    dispatch({ type: 'checking-ended' });
    return stopZoom;
  }, []);

  const onScreen = useCallback((screen: AccountScreenName) => dispatch({ type: 'screen', screen }), []);
  const onEdit = useCallback((field: EditableField, value: string | boolean) => {
    if (field === 'termsAgreed') dispatch({ type: 'edit', field, value: value === true });
    else dispatch({ type: 'edit', field, value: String(value) });
  }, []);
  const onTogglePassword = useCallback(() => dispatch({ type: 'toggle-password' }), []);
  const onDragStart = useCallback((event: MouseEvent<HTMLElement>) => {
    void startWindowDrag(event);
  }, []);
  const onOpenSite = useCallback((path: string) => {
    // The consent links have no line of their own to report on; a refused link
    // only means the page did not open.
    openExternal(siteUrl(path)).catch((error: unknown) => console.error(error));
  }, []);

  // Account actions need the identity client: without one there is nothing to
  // ask, so the buttons are disabled and these do nothing.
  const onProvider = useCallback((_provider: Provider) => {}, []);
  const onSubmit = useCallback(() => {}, []);

  if (state.screen === 'signed-in' && !state.checking) {
    // The workspace is drawn here for the signed-in user; a session cannot exist
    // in a build without an identity client.
    return null;
  }
  return (
    <AccountScreen
      screen={state.screen === 'signed-in' ? 'sign-in' : state.screen}
      checking={state.checking}
      busy={state.busy}
      feedback={state.feedback}
      form={state.form}
      configured={identityConfigured}
      onScreen={onScreen}
      onEdit={onEdit}
      onTogglePassword={onTogglePassword}
      onProvider={onProvider}
      onSubmit={onSubmit}
      onOpenSite={onOpenSite}
      onDragStart={onDragStart}
    />
  );
}
