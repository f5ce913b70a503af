// The root of the page: the account screens until a user is signed in, then the
// workspace. It owns the session: its events, the check of the stored user at
// start, the account actions, and the deep links that finish a browser sign-in.
import { isAuthApiError, isAuthRetryableFetchError, isAuthSessionMissingError, type Session } from '@supabase/auth-js';
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type MouseEvent } from 'react';
import {
  AccountScreen,
  loadSignInProviders,
  useSignInProviders,
  type LoadSignInProviders,
  type Provider,
} from '../account';
import { FEEDBACK, GOOGLE_NOT_CONNECTED, SERVICE_LOST, emailActionFeedback } from '../account';
import { config, siteUrl } from './config';
import { finishGoogleConnection } from '../connections';
import { readDeepLink } from './deepLinks';
import { callbackUrl, googleScopes, type IdentityClient } from '../account';
import { clearMenuBar, setMenuBarOwner } from '../menuBar';
import { readMailDelivery, type MailDelivery } from '../account';
import { createPlatform } from './platform';
import { clearReminders } from '../reminders';
import { rootReducer, type AccountScreenName, type Busy, type EditableField } from '../account';
import { createServiceClient, type ServiceRequest } from '../lib';
import { getLaunchUrls, isDesktopShell, onDeepLink, onServiceLost, openExternal, startWindowDrag } from '../native';
import { removeFeedSnapshots } from '../lib';
import { startingState } from './storedSession';
import { Workspace } from './Workspace';
import { startZoom } from '../native';
import { startWindowControls } from '../native';
import { applyStoredMenuBarVisibility } from '../menuBar';

export interface RootViewProps {
  /** The identity client; null when the build carries no identity service configuration. */
  auth: IdentityClient | null;
  /** Asks the identity service which browser sign-ins it offers (tests answer for it). */
  loadProviders?: LoadSignInProviders;
}

const GOOGLE_QUERY = { access_type: 'offline', prompt: 'consent', include_granted_scopes: 'false' };

/** What a sign-out, or a session the service no longer knows, leaves behind. */
function forgetCalendarData({ reminders }: { reminders: boolean }): void {
  removeFeedSnapshots();
  void clearMenuBar();
  if (reminders) void clearReminders();
}

/**
 * Hands the provider's tokens from a browser sign-in to the calendar service.
 * Answers whether the service took them; fails only when the request could not
 * be made at all.
 */
async function handOverProviderTokens(session: Session, request: ServiceRequest): Promise<boolean> {
  if (!session.provider_token) return false;
  const response = await request('/api/google/connections', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      accessToken: session.provider_token,
      refreshToken: session.provider_refresh_token ?? undefined,
    }),
  });
  return response.ok;
}

export function RootView({ auth, loadProviders = loadSignInProviders }: RootViewProps) {
  const configured = auth !== null;
  const [state, dispatch] = useReducer(rootReducer, configured, startingState);
  const request = useMemo(() => createServiceClient({ auth, origin: config.serviceOrigin }), [auth]);

  // Handlers read the state as it is now, not as it was when they were made; the
  // busy mark is also kept here so that two quick presses cannot both start.
  const current = useRef(state);
  current.current = state;
  const busy = useRef<Busy>('none');
  const consumedCodes = useRef(new Set<string>());
  const alive = useRef(true);

  const setBusy = useCallback((value: Busy) => {
    busy.current = value;
    if (alive.current) dispatch({ type: 'busy', busy: value });
  }, []);
  const say = useCallback((text: string) => {
    if (alive.current) dispatch({ type: 'feedback', text });
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    // The stored status-bar visibility first: the item should not flash up
    // for a user who hid it.
    void applyStoredMenuBarVisibility();
    const stopZoom = startZoom();
    const stopControls = startWindowControls();
    return () => {
      stopControls();
      stopZoom();
    };
  }, []);

  // Session events, then the check of the stored user with the identity service.
  useEffect(() => {
    if (!auth) {
      dispatch({ type: 'checking-ended' });
      return;
    }
    let mounted = true;
    let laterEvent = false;
    let initialUserId = '';

    const {
      data: { subscription },
    } = auth.onAuthStateChange((event, session) => {
      if (!mounted) return;
      const user = session?.user;
      if ((event === 'INITIAL_SESSION' || event === 'SIGNED_IN' || event === 'TOKEN_REFRESHED') && user) {
        if (event === 'INITIAL_SESSION') initialUserId = user.id;
        else laterEvent = true;
        void setMenuBarOwner(user.id);
        dispatch({ type: 'signed-in', userId: user.id, email: user.email ?? '' });
      } else if (event === 'SIGNED_OUT') {
        laterEvent = true;
        initialUserId = '';
        forgetCalendarData({ reminders: true });
        dispatch({ type: 'signed-out' });
      }
    });

    void (async () => {
      try {
        const { data, error } = await auth.getUser();
        if (!mounted) return;
        // A newer event knows better, and an unreachable service proves nothing:
        // without network the stored session keeps the user signed in.
        if (laterEvent || (error && isAuthRetryableFetchError(error))) {
          dispatch({ type: 'checking-ended' });
          return;
        }
        const user = data.user;
        if (user) {
          if (initialUserId === '' || initialUserId === user.id) {
            void setMenuBarOwner(user.id);
            dispatch({ type: 'signed-in', userId: user.id, email: user.email ?? '' });
          } else {
            dispatch({ type: 'checking-ended' });
          }
          return;
        }
        if (!error || isAuthSessionMissingError(error) || isAuthApiError(error)) {
          // No stored session, or one the service refused. Scheduled reminders
          // stay: they belong to whoever signs in next on this computer until a
          // fresh feed says otherwise.
          forgetCalendarData({ reminders: false });
          dispatch({ type: 'signed-out' });
          return;
        }
        dispatch({ type: 'checking-ended' });
      } catch {
        if (mounted) dispatch({ type: 'checking-ended' });
      }
    })();

    return () => {
      mounted = false;
      subscription.unsubscribe();
    };
  }, [auth]);

  const handleDeepLink = useCallback(
    async (url: string) => {
      if (!auth) return;
      let link;
      try {
        link = readDeepLink(url, config.identifier);
      } catch {
        say(FEEDBACK.finishFailed);
        return;
      }
      if (link.kind === 'google-connected') {
        let added = link.status === 'added';
        if (link.code) {
          // Delivered at launch and again by event: a code is spent by its first use.
          if (consumedCodes.current.has(link.code)) return;
          consumedCodes.current.add(link.code);
          added = await finishGoogleConnection(request, link.code, link.flow ?? '');
        }
        if (alive.current) dispatch({ type: 'google-connected', message: added ? '' : GOOGLE_NOT_CONNECTED });
        return;
      }
      if (link.kind !== 'callback') return;
      if (link.interrupted) {
        say(FEEDBACK.interrupted);
        return;
      }
      const code = link.code;
      // A code arrives twice when the app was launched by the link and then
      // hears of it again; it can be exchanged only once.
      if (!code || consumedCodes.current.has(code)) return;
      consumedCodes.current.add(code);
      setBusy('callback');
      try {
        const { data, error } = await auth.exchangeCodeForSession(code);
        if (error) throw error;
        const session = data.session;
        if (session?.user) {
          if (alive.current) {
            dispatch({ type: 'signed-in', userId: session.user.id, email: session.user.email ?? '' });
          }
          if ((await handOverProviderTokens(session, request)) && alive.current) {
            dispatch({ type: 'refresh' });
          }
        }
      } catch {
        say(FEEDBACK.finishFailed);
      } finally {
        setBusy('none');
      }
    },
    [auth, request, say, setBusy],
  );

  // Deep links, strictly one after the other: subscribe first, then read the
  // launch URLs, so a link that arrives in between is not lost.
  useEffect(() => {
    if (!isDesktopShell()) return;
    let mounted = true;
    let queue: Promise<void> = Promise.resolve();
    const enqueue = (urls: string[]) => {
      for (const url of urls) {
        queue = queue.then(() => (mounted ? handleDeepLink(url) : undefined));
      }
    };
    const stop = onDeepLink(enqueue);
    getLaunchUrls().then(enqueue, () => {});
    return () => {
      mounted = false;
      stop();
    };
  }, [handleDeepLink]);

  // The shell restarts a service that stops; this is its word that it could not.
  const [serviceLost, setServiceLost] = useState(false);
  useEffect(() => onServiceLost(() => setServiceLost(true)), []);
  const lostNotice = serviceLost ? (
    <p className="service-lost" role="alert">
      {SERVICE_LOST}
    </p>
  ) : null;

  // Where a reset or confirmation mail will go, asked as soon as the user is on
  // a screen that sends one, so the check-email screen can say it from its
  // first frame. Asked again whenever the user comes back to these screens:
  // the service may have been restarted with other mail settings meanwhile.
  const [mailDelivery, setMailDelivery] = useState<MailDelivery>('unknown');
  const sendsMail =
    configured && (state.screen === 'sign-up' || state.screen === 'recover' || state.screen === 'check-email');
  useEffect(() => {
    if (!sendsMail) return;
    let current = true;
    void readMailDelivery(config.identityOrigin).then((mail) => {
      if (current) setMailDelivery(mail);
    });
    return () => {
      current = false;
    };
  }, [sendsMail]);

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

  const onProvider = useCallback(
    async (provider: Provider) => {
      if (!auth || busy.current !== 'none') return;
      const { screen, form } = current.current;
      if (screen === 'sign-up' && !form.termsAgreed) {
        say(FEEDBACK.agreeFirst);
        return;
      }
      setBusy(provider);
      say('');
      try {
        const { data, error } = await auth.signInWithOAuth({
          provider,
          options: {
            redirectTo: callbackUrl(),
            skipBrowserRedirect: true,
            ...(provider === 'google' ? { scopes: googleScopes(), queryParams: GOOGLE_QUERY } : {}),
          },
        });
        if (error || !data.url) throw error ?? new Error('No sign-in address');
        await openExternal(data.url);
        say(FEEDBACK.finishInBrowser);
      } catch {
        say(FEEDBACK.openFailed);
      } finally {
        setBusy('none');
      }
    },
    [auth, say, setBusy],
  );

  const onSubmit = useCallback(async () => {
    if (!auth || busy.current !== 'none') return;
    const { screen, form } = current.current;
    if (screen !== 'sign-in' && screen !== 'sign-up' && screen !== 'recover') return;
    if (screen === 'sign-up' && form.password !== form.confirmation) {
      say(FEEDBACK.passwordsDiffer);
      return;
    }
    say('');
    setBusy('email');
    const email = form.email.trim();
    try {
      if (screen === 'recover') {
        const { error } = await auth.resetPasswordForEmail(email, {
          redirectTo: siteUrl('/auth/callback?next=/auth/reset-password'),
        });
        if (error) throw error;
        if (alive.current) dispatch({ type: 'screen', screen: 'check-email' });
        return;
      }
      const { data, error } =
        screen === 'sign-in'
          ? await auth.signInWithPassword({ email, password: form.password })
          : await auth.signUp({
              email,
              password: form.password,
              options: { emailRedirectTo: siteUrl('/auth/callback') },
            });
      if (error) throw error;
      const user = data.session ? data.user : null;
      if (!alive.current) return;
      if (user) dispatch({ type: 'signed-in', userId: user.id, email: user.email || email });
      else dispatch({ type: 'screen', screen: 'check-email' });
    } catch (error) {
      const code = typeof error === 'object' && error && 'code' in error ? String(error.code) : undefined;
      say(emailActionFeedback(code, screen));
    } finally {
      setBusy('none');
    }
  }, [auth, say, setBusy]);

  const onSignOut = useCallback(async () => {
    if (!auth || busy.current !== 'none') return;
    setBusy('sign-out');
    try {
      const { error } = await auth.signOut();
      if (error) throw error;
      // The SIGNED_OUT event that came with it has already cleared the data.
      if (alive.current) dispatch({ type: 'screen', screen: 'sign-in' });
    } catch {
      say(FEEDBACK.signOutFailed);
    } finally {
      setBusy('none');
    }
  }, [auth, say, setBusy]);

  // One platform object per user: nothing of one user's workspace reaches the next.
  const platform = useMemo(
    () => (state.userId ? createPlatform(auth, request, state.userId) : null),
    [auth, request, state.userId],
  );

  // Asked only once an account screen shows: a signed-in user has no use for it.
  const providers = useSignInProviders(configured && !state.checking && state.screen !== 'signed-in', loadProviders);

  if (state.screen === 'signed-in' && !state.checking && platform) {
    return (
      <>
        {lostNotice}
        <Workspace
          key={state.userId}
          platform={platform}
          userId={state.userId}
          accountEmail={state.accountEmail}
          refreshCounter={state.refreshCounter}
          connectionMessage={state.connectionMessage}
          onSignOut={onSignOut}
          signingOut={state.busy === 'sign-out'}
          signOutMessage={state.feedback === FEEDBACK.signOutFailed ? state.feedback : ''}
        />
      </>
    );
  }
  return (
    <>
      {lostNotice}
      <AccountScreen
        screen={state.screen === 'signed-in' ? 'sign-in' : state.screen}
        checking={state.checking}
        busy={state.busy}
        feedback={state.feedback}
        form={state.form}
        configured={configured}
        providers={providers}
        mailDelivery={mailDelivery}
        onScreen={onScreen}
        onEdit={onEdit}
        onTogglePassword={onTogglePassword}
        onProvider={onProvider}
        onSubmit={onSubmit}
        onOpenSite={onOpenSite}
        onDragStart={onDragStart}
        onFeedback={say}
      />
    </>
  );
}
