import { describe, expect, it } from 'vitest';
import { FEEDBACK, emailActionFeedback } from './accountTexts';
import { AUTH_STORAGE_KEY, callbackUrl, createIdentityClient, googleScopes } from './identity';

const G = 'https://www.googleapis.com/auth/';

describe('identity client configuration', () => {
  it('is not created without an address and a key', () => {
    expect(createIdentityClient({ identityOrigin: '', publishableKey: 'sb_publishable_x' })).toBeNull();
    expect(createIdentityClient({ identityOrigin: 'http://127.0.0.1:9', publishableKey: ' ' })).toBeNull();
  });

  it('asks for the calendar scopes, and Drive only when asked', () => {
    const calendar = [
      'openid',
      'email',
      'profile',
      `${G}calendar.events`,
      `${G}calendar.calendarlist.readonly`,
      `${G}calendar.calendars.readonly`,
      `${G}calendar.events.freebusy`,
    ];
    expect(googleScopes()).toBe(calendar.join(' '));
    expect(googleScopes(true)).toBe([...calendar, `${G}drive.file`].join(' '));
  });

  it('builds a PKCE provider address on the identity service and keeps the verifier for after a restart', async () => {
    const auth = createIdentityClient({ identityOrigin: 'http://127.0.0.1:9/', publishableKey: 'sb_publishable_x' })!;
    try {
      const { data, error } = await auth.signInWithOAuth({
        provider: 'google',
        options: {
          redirectTo: callbackUrl(),
          skipBrowserRedirect: true,
          scopes: googleScopes(),
          queryParams: { access_type: 'offline', prompt: 'consent' },
        },
      });
      expect(error).toBeNull();
      const url = new URL(data.url!);
      expect(url.origin + url.pathname).toBe('http://127.0.0.1:9/auth/v1/authorize');
      expect(url.searchParams.get('provider')).toBe('google');
      expect(url.searchParams.get('redirect_to')).toBe('app.plumdial.desktop://auth/callback');
      expect(url.searchParams.get('scopes')).toBe(googleScopes());
      expect(url.searchParams.get('code_challenge_method')).toBe('s256');
      expect(url.searchParams.get('code_challenge')).toMatch(/^[A-Za-z0-9_-]{43}$/);
      expect(url.searchParams.get('access_type')).toBe('offline');
      expect(localStorage.getItem(`${AUTH_STORAGE_KEY}-code-verifier`)).toBeTruthy();
      expect(window.location.href).toBe('http://localhost:3000/');
    } finally {
      await auth.stopAutoRefresh();
    }
  });
});

describe('e-mail action feedback', () => {
  it.each([
    ['over_request_rate_limit', 'sign-in', FEEDBACK.rateLimited],
    ['over_email_send_rate_limit', 'recover', FEEDBACK.rateLimited],
    ['weak_password', 'sign-up', FEEDBACK.weakPassword],
    ['over_email_send_rate_limit', 'sign-up', FEEDBACK.rateLimited],
    ['invalid_credentials', 'sign-in', FEEDBACK.signInFailed],
    ['email_not_confirmed', 'sign-in', FEEDBACK.signInFailed],
    [undefined, 'sign-in', FEEDBACK.signInFailed],
    // The service's answer to a sign-up with an address that has an account.
    ['user_already_exists', 'sign-up', FEEDBACK.accountExists],
    ['validation_failed', 'sign-up', FEEDBACK.stepFailed],
    [undefined, 'sign-up', FEEDBACK.stepFailed],
    ['unexpected_failure', 'recover', FEEDBACK.stepFailed],
    [undefined, 'recover', FEEDBACK.stepFailed],
  ] as const)('%s on %s', (code, screen, expected) => {
    expect(emailActionFeedback(code, screen)).toBe(expected);
  });
});
