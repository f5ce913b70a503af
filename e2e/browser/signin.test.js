// Signing in, out and back in through the account screens in a real Chromium,
// against the real local service.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { GoTrueClient } from '@supabase/auth-js';
import {
  WAIT_MS,
  buildConfig,
  installRecordingBridge,
  openPage,
  recordServiceRequests,
  useWebStack,
} from './harness.js';
import { linksInLatestMail, signInOnServicePage } from './servicePages.js';

const PASSWORD = 'plum-Tree-42!';
const AUTH_KEY = 'venna-desktop-auth';
const CALLBACK = `${buildConfig.identifier}://auth/callback`;
const TEXT = {
  signInTitle: 'Welcome back.',
  agreeFirst: 'Please agree to the terms before continuing.',
  passwordsDiffer: 'Your passwords don’t match. Give them another look.',
  signInFailed: 'We couldn’t sign you in. Check your details or reset your password.',
  finishInBrowser: 'Finish signing in in your browser. Plumdial will open here when you’re done.',
  interrupted: 'Sign-in was interrupted. Please try again.',
  finishFailed: 'We couldn’t finish sign-in. Please try again.',
  inbox: 'Your next step is in your inbox.',
};

let counter = 0;
function uniqueEmail(label) {
  counter += 1;
  return `${label}-${process.pid}-${counter}@example.com`;
}

describe('sign-in and session in a browser', { timeout: 240_000 }, () => {
  const stack = useWebStack({ serviceArgs: () => ['--sign-in-providers', 'google,apple'] });

  /** A page of the built UI whose service calls reach the service under test. */
  async function open({ desktop = false, launchUrls = [], context: shared } = {}) {
    const opened = shared ? { context: shared, page: await shared.newPage() } : await openPage(stack.browser);
    const { context, page } = opened;
    const requests = shared ? opened.requests : await recordServiceRequests(context, stack.service.origin);
    if (desktop) await page.addInitScript(installRecordingBridge, launchUrls);
    await page.goto(`${stack.server.origin}/`);
    return { ...opened, context, page, requests };
  }

  const heading = (page, name) => page.getByRole('heading', { level: 1, name });
  // Failures are announced as alerts next to the form.
  const feedback = (page) => page.getByRole('alert');
  const workspace = (page) => page.locator('main.desktop-calendar');

  async function signUpThroughScreens(page, email) {
    await page.getByRole('button', { name: 'Create an account' }).click();
    await page.getByLabel('Email address').fill(`  ${email}  `);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByLabel('Confirm password').fill(PASSWORD);
    await page.getByRole('checkbox').check();
    await page.getByRole('button', { name: 'Create account' }).click();
    await workspace(page).waitFor();
  }

  async function signOutThroughSettings(page) {
    await page.getByRole('button', { name: 'Open account settings' }).click();
    await page.getByRole('dialog', { name: 'Your space' }).getByRole('button', { name: 'Sign out' }).click();
    await heading(page, TEXT.signInTitle).waitFor();
  }

  it('signs up, signs out and signs in again, keeping the session across a reload', async () => {
    const { context, page, pageErrors } = await open();
    const email = uniqueEmail('ada');
    try {
      await heading(page, TEXT.signInTitle).waitFor();
      await page.getByRole('button', { name: 'Create an account' }).click();

      // The terms come first for a provider too; nothing opens without them.
      const popups = [];
      context.on('page', (popup) => popups.push(popup));
      await page.getByRole('button', { name: 'Google' }).click();
      assert.equal(await feedback(page).textContent(), TEXT.agreeFirst);
      assert.equal(popups.length, 0);

      await page.getByLabel('Email address').fill(email);
      await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
      await page.getByLabel('Confirm password').fill(`${PASSWORD}x`);
      await page.getByRole('checkbox').check();
      await page.getByRole('button', { name: 'Create account' }).click();
      assert.equal(await feedback(page).textContent(), TEXT.passwordsDiffer);
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();

      await signUpThroughScreens(page, email);
      await page.getByRole('button', { name: 'Open account settings' }).click();
      const dialog = page.getByRole('dialog', { name: 'Your space' });
      // The heading names the account (the Account tab lists the address again).
      assert.equal(
        await dialog.locator('.settings-heading').getByText(email, { exact: true }).count(),
        1,
        'the trimmed address is the account',
      );
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });

      // Sign-out clears every user's calendar snapshot and nothing else.
      await page.evaluate(() => {
        localStorage.setItem('venna:calendar:v1:someone-else', '{}');
        localStorage.setItem('venna:tasks:ada@example.com', '[]');
      });
      await signOutThroughSettings(page);
      const stored = await page.evaluate(() => ({ ...localStorage }));
      assert.equal(stored['venna:calendar:v1:someone-else'], undefined);
      assert.equal(stored['venna:tasks:ada@example.com'], '[]');
      assert.equal(stored[AUTH_KEY], undefined);

      await page.getByLabel('Email address').fill(email);
      await page.getByLabel('Password', { exact: true }).fill('not-my-password');
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await page.getByText(TEXT.signInFailed).waitFor();
      assert.equal(await workspace(page).count(), 0);

      await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await workspace(page).waitFor();

      await page.reload();
      await workspace(page).waitFor();
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  it('recovers an account through the link in the reset mail', async () => {
    const { context, page } = await open();
    const email = uniqueEmail('grace');
    const newPassword = 'second-Plum-77!';
    try {
      await heading(page, TEXT.signInTitle).waitFor();
      await signUpThroughScreens(page, email);
      await signOutThroughSettings(page);

      await page.getByRole('button', { name: 'Forgot password?' }).click();
      await page.getByLabel('Email address').fill(email);
      await page.getByRole('button', { name: 'Send reset link' }).click();
      await heading(page, TEXT.inbox).waitFor();

      const [link] = await linksInLatestMail(stack.service.dataDir, email);
      assert.ok(link, 'the mail carries a link');
      const reset = await context.newPage();
      await reset.goto(link);
      await reset.locator('#password').fill(newPassword);
      await reset.locator('#confirm').fill(newPassword);
      await reset.locator('form button[type="submit"], form input[type="submit"]').first().click();
      await reset.waitForLoadState();

      await page.getByRole('button', { name: 'Back to sign in' }).click();
      await page.getByLabel('Email address').fill(email);
      await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await page.getByText(TEXT.signInFailed).waitFor();
      await page.getByLabel('Password', { exact: true }).fill(newPassword);
      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await workspace(page).waitFor();
    } finally {
      await context.close();
    }
  });

  it('opens the workspace from a stored session without network, and leaves a refused one', async () => {
    const { context, page } = await open({ desktop: true });
    const email = uniqueEmail('offline');
    try {
      await heading(page, TEXT.signInTitle).waitFor();
      await signUpThroughScreens(page, email);
      const session = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), AUTH_KEY));

      // The service is out of reach: the stored user still gets the workspace.
      await context.unrouteAll();
      await context.route(
        (url) => url.origin === stack.service.origin,
        (route) => route.abort('connectionrefused'),
      );
      await page.evaluate(() => localStorage.setItem('venna:calendar:v1:kept', '{}'));
      await page.reload();
      await workspace(page).waitFor();
      await page.waitForFunction(() => window.__nativeCalls.some(([command]) => command === 'sync_menu_bar'), null, {
        timeout: WAIT_MS,
      });
      assert.equal(await page.evaluate(() => localStorage.getItem('venna:calendar:v1:kept')), '{}');
      await context.unrouteAll({ behavior: 'ignoreErrors' });
      await recordServiceRequests(context, stack.service.origin);

      // The session ended elsewhere: the stored one is refused at start.
      const other = new GoTrueClient({
        url: `${stack.service.origin}/auth/v1`,
        headers: { apikey: buildConfig.publishableKey },
        persistSession: false,
        autoRefreshToken: false,
      });
      await other.setSession({ access_token: session.access_token, refresh_token: session.refresh_token });
      assert.equal((await other.signOut({ scope: 'global' })).error, null);

      await page.reload();
      await heading(page, TEXT.signInTitle).waitFor();
      await page.waitForFunction(() => localStorage.getItem('venna:calendar:v1:kept') === null, null, {
        timeout: WAIT_MS,
      });
      const calls = await page.evaluate(() => window.__nativeCalls);
      assert.deepEqual(calls.filter(([command]) => command === 'sync_menu_bar').at(-1), [
        'sync_menu_bar',
        { events: [] },
      ]);
    } finally {
      await context.close();
    }
  });

  it('finishes a provider sign-in from the deep link once, and hands the provider tokens over', async () => {
    const { context, page, requests } = await open({ desktop: true });
    const email = uniqueEmail('browser');
    const native = () => page.evaluate(() => window.__nativeCalls);
    try {
      await heading(page, TEXT.signInTitle).waitFor();

      // An error in the fragment interrupts; an error alone, without a description, is ignored.
      await page.evaluate(
        (url) => window.__deliverLinks([url]),
        `${CALLBACK}#error=access_denied&error_description=Denied`,
      );
      await page.getByText(TEXT.interrupted).waitFor();
      await page.getByLabel('Email address').fill('x');
      await page.evaluate((url) => window.__deliverLinks([url]), `${CALLBACK}?error=access_denied`);
      await page.evaluate((url) => window.__deliverLinks([url]), `${CALLBACK}?code=never-issued`);
      await page.getByText(TEXT.finishFailed).waitFor();

      await page.getByRole('button', { name: 'Google' }).click();
      await page.getByText(TEXT.finishInBrowser).waitFor();
      const opened = (await native()).filter(([command]) => command === 'opener_open_url').map(([, args]) => args.url);
      assert.equal(opened.length, 1);
      const authorize = new URL(opened[0]);
      assert.equal(authorize.origin, stack.service.origin);
      assert.equal(authorize.searchParams.get('redirect_to'), CALLBACK);
      assert.equal(authorize.searchParams.get('prompt'), 'consent');
      assert.equal(authorize.searchParams.get('access_type'), 'offline');
      assert.equal(authorize.searchParams.get('include_granted_scopes'), 'false');
      assert.match(
        authorize.searchParams.get('scopes'),
        /^openid email profile https:\/\/www\.googleapis\.com\/auth\/calendar\.events /,
      );

      const callback = await signInOnServicePage(authorize.href, {
        email,
        password: PASSWORD,
        intent: 'sign-up',
      });

      // A hosted identity service hands back Google's tokens with the session;
      // the local one has no Google behind it, so they are added on the way.
      await context.route(
        (url) => url.pathname.endsWith('/auth/v1/token') && url.searchParams.get('grant_type') === 'pkce',
        async (route) => {
          const url = new URL(route.request().url());
          requests.push(`${route.request().method()} ${url.pathname}${url.search}`);
          const response = await route.fetch();
          const body = await response.json();
          if (response.ok())
            Object.assign(body, { provider_token: 'ya29.e2e-access', provider_refresh_token: '1//e2e-refresh' });
          await route.fulfill({ response, json: body });
        },
      );
      const handOver = page.waitForResponse((response) => response.url().endsWith('/api/google/connections'));
      await page.evaluate((url) => window.__deliverLinks([url, url]), callback);
      await workspace(page).waitFor();
      assert.equal((await handOver).status(), 200);
      await page.evaluate((url) => window.__deliverLinks([url]), callback);
      await page.getByRole('button', { name: 'Open account settings' }).click();
      assert.equal(await page.locator('.settings-heading').getByText(email, { exact: true }).count(), 1);

      const exchanges = requests.filter((line) => line.startsWith('POST /auth/v1/token?grant_type=pkce'));
      // The never-issued code found no verifier to go with it, so it was never sent.
      assert.equal(exchanges.length, 1, 'the real code, once');
      assert.equal(requests.filter((line) => line === 'POST /api/google/connections').length, 1);

      // Sign-out empties the status-bar item and the scheduled reminders.
      const before = (await native()).length;
      await page.getByRole('button', { name: 'Sign out' }).click();
      await heading(page, TEXT.signInTitle).waitFor();
      await page.waitForFunction(
        (count) => window.__nativeCalls.slice(count).some(([command]) => command === 'sync_reminders'),
        before,
        { timeout: WAIT_MS },
      );
      const cleared = (await native()).slice(before);
      assert.deepEqual(
        cleared.find(([command]) => command === 'sync_menu_bar'),
        ['sync_menu_bar', { events: [] }],
      );
      assert.deepEqual(
        cleared.find(([command]) => command === 'sync_reminders'),
        ['sync_reminders', { reminders: [] }],
      );
    } finally {
      await context.close();
    }
  });
});
