// The official identity client against the local service's identity endpoints:
// what the web UI relies on, over real HTTP with the real store.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { GoTrueClient } from '@supabase/auth-js';
import { buildConfig, startService } from './harness.js';
import { signInOnServicePage } from './servicePages.js';

const CALLBACK = `${buildConfig.identifier}://auth/callback`;
const PASSWORD = 'plum-Tree-42!';

function memoryStorage() {
  const items = new Map();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

let counter = 0;
function uniqueEmail(label) {
  counter += 1;
  return `${label}-${process.pid}-${counter}@example.com`;
}

describe('identity endpoints through @supabase/auth-js', { timeout: 180_000 }, () => {
  let service;
  const client = () =>
    new GoTrueClient({
      url: `${service.origin}/auth/v1`,
      headers: { apikey: buildConfig.publishableKey },
      storageKey: 'venna-desktop-auth',
      storage: memoryStorage(),
      flowType: 'pkce',
      detectSessionInUrl: false,
      autoRefreshToken: false,
      persistSession: true,
    });

  async function signedUp(label) {
    const auth = client();
    const email = uniqueEmail(label);
    const { data, error } = await auth.signUp({ email, password: PASSWORD });
    assert.equal(error, null);
    return { auth, email, session: data.session };
  }

  // A short grace period for a retried refresh, so the test can step past it. The store counts whole
  // seconds, so one second would leave a retry that crosses a second's boundary outside it.
  const REUSE_SECONDS = 2;
  before(async () => {
    service = await startService({
      allowOrigins: [],
      args: ['--refresh-reuse-interval', String(REUSE_SECONDS), '--sign-in-providers', 'google,apple'],
    });
  });
  after(async () => {
    await service?.stop();
  });

  it('signs up with a session at once, then signs in and names the user', async () => {
    const { email, session } = await signedUp('ada');
    assert.ok(session?.access_token && session.refresh_token, 'sign-up answered with a session');
    assert.equal(session.user.email, email);

    const auth = client();
    const { data, error } = await auth.signInWithPassword({ email: email.toUpperCase(), password: PASSWORD });
    assert.equal(error, null);
    assert.equal(data.user.id, session.user.id);
    const named = await auth.getUser();
    assert.equal(named.error, null);
    assert.equal(named.data.user.email, email);
  });

  it('refuses a wrong password and a weak one with the codes the screens translate', async () => {
    const { email } = await signedUp('grace');
    const wrong = await client().signInWithPassword({ email, password: 'not-the-password' });
    assert.equal(wrong.data.session, null);
    assert.equal(wrong.error?.code, 'invalid_credentials');

    for (const password of ['short', 'password']) {
      const weak = await client().signUp({ email: uniqueEmail('weak'), password });
      assert.equal(weak.error?.code, 'weak_password', password);
      assert.equal(weak.error?.name, 'AuthWeakPasswordError', password);
    }
  });

  it('rotates refresh tokens; a quick retry keeps the session, a later reuse ends all of it', async () => {
    const { auth, session } = await signedUp('rotation');
    const first = await auth.refreshSession();
    assert.equal(first.error, null);
    assert.notEqual(first.data.session.refresh_token, session.refresh_token);

    // The answer was lost and the client tries again at once: it gets the session's current tokens.
    const retry = await client().refreshSession({ refresh_token: session.refresh_token });
    assert.equal(retry.error, null);
    assert.equal(retry.data.session.refresh_token, first.data.session.refresh_token);

    // The old token, played back later by someone who copied it.
    await new Promise((resolve) => setTimeout(resolve, REUSE_SECONDS * 1000 + 500));
    const replay = await client().refreshSession({ refresh_token: session.refresh_token });
    assert.ok(replay.error, 'a used refresh token is refused');
    assert.equal(replay.error.status, 400);

    // Reuse revokes what grew from it: the legitimate holder's newer token dies too.
    const after = await client().refreshSession({ refresh_token: first.data.session.refresh_token });
    assert.ok(after.error, 'the session was revoked');
    const user = await client().getUser(first.data.session.access_token);
    assert.equal(user.data.user, null);
  });

  it('exchanges a PKCE code once, only with its own verifier', async () => {
    const { email } = await signedUp('pkce');
    const start = async (auth) => {
      const { data, error } = await auth.signInWithOAuth({
        provider: 'google',
        options: { redirectTo: CALLBACK, skipBrowserRedirect: true },
      });
      assert.equal(error, null);
      const location = new URL(await signInOnServicePage(data.url, { email, password: PASSWORD }));
      assert.equal(`${location.protocol}//${location.host}${location.pathname}`, CALLBACK);
      return location.searchParams.get('code');
    };

    const auth = client();
    const code = await start(auth);
    const exchanged = await auth.exchangeCodeForSession(code);
    assert.equal(exchanged.error, null);
    assert.equal(exchanged.data.user.email, email);

    // A spent code is refused even with a verifier at hand.
    await auth.signInWithOAuth({ provider: 'google', options: { redirectTo: CALLBACK, skipBrowserRedirect: true } });
    const again = await auth.exchangeCodeForSession(code);
    assert.ok(again.error, 'a spent code is refused');
    assert.equal(again.data.session, null);

    // A code taken to another client, whose verifier belongs to another flow.
    const thief = client();
    const stolen = await start(auth);
    await thief.signInWithOAuth({ provider: 'google', options: { redirectTo: CALLBACK, skipBrowserRedirect: true } });
    const wrongVerifier = await thief.exchangeCodeForSession(stolen);
    assert.ok(wrongVerifier.error, 'a code is bound to its challenge');
    assert.match(wrongVerifier.error.code ?? '', /bad_code_verifier|flow_state_not_found/);
    assert.equal(wrongVerifier.data.session, null);
  });

  it('refuses an address outside the redirect allow-list', async () => {
    const { data } = await client().signInWithOAuth({
      provider: 'google',
      options: { redirectTo: 'https://evil.example/steal', skipBrowserRedirect: true },
    });
    const page = await fetch(data.url, { redirect: 'manual' });
    assert.ok(page.status >= 400 && page.status < 500, `status ${page.status}`);
  });

  it('limits password attempts for one address', async () => {
    const { email } = await signedUp('limit');
    let refusal;
    for (let attempt = 0; attempt < 20 && !refusal; attempt += 1) {
      const { error } = await client().signInWithPassword({ email, password: 'wrong-password-1' });
      if (error?.status === 429) refusal = error;
    }
    assert.ok(refusal, 'the service stopped answering the guesses');
    assert.equal(refusal.code, 'over_request_rate_limit');
    // The right password waits too: a limit that opened for it would confirm guesses.
    const right = await client().signInWithPassword({ email, password: PASSWORD });
    assert.equal(right.error?.code, 'over_request_rate_limit');
  });

  it('signs out this session, the others, or all of them', async () => {
    const { email } = await signedUp('scopes');
    const sessions = async () => {
      const devices = [client(), client(), client()];
      for (const auth of devices)
        assert.equal((await auth.signInWithPassword({ email, password: PASSWORD })).error, null);
      return devices;
    };
    const alive = async (auth) => {
      const { data } = await auth.getSession();
      if (!data.session) return false;
      return (await client().getUser(data.session.access_token)).data.user !== null;
    };

    let [a, b, c] = await sessions();
    assert.equal((await a.signOut({ scope: 'others' })).error, null);
    assert.deepEqual([await alive(a), await alive(b), await alive(c)], [true, false, false]);

    [a, b, c] = await sessions();
    assert.equal((await a.signOut({ scope: 'local' })).error, null);
    assert.deepEqual([await alive(a), await alive(b), await alive(c)], [false, true, true]);

    assert.equal((await b.signOut({ scope: 'global' })).error, null);
    const { data } = await c.getSession();
    assert.equal((await client().getUser(data.session.access_token)).data.user, null);
  });
});
