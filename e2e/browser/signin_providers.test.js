// The sign-in screens offer only the browser sign-ins the identity service really has, and
// a browser hand-off that never comes back can be cancelled and ends with a sentence: a
// real Chromium against the real service, once without any provider (the default) and once
// with Google and Apple turned on. Keyboard only, where a user could be.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, useWebStack } from './harness.js';

const TEXT = {
  signIn: 'Welcome back.',
  divider: 'or use your email',
  finishInBrowser: 'Finish signing in in your browser. Plumdial will open here when you’re done.',
  timedOut: 'Your browser didn’t come back to Plumdial. Try again, or sign in with your email.',
};

const providerButtons = (page) => page.getByRole('button', { name: /^(Google|Apple)$/ });

describe('sign-in without browser providers', { timeout: 120_000 }, () => {
  const stack = useWebStack();

  it('offers e-mail and password only, on sign-in and sign-up', async () => {
    const { context, page, pageErrors } = await openPage(stack.browser, 'about:blank');
    try {
      // The answer that decides it has arrived before the buttons are judged.
      const settings = page.waitForResponse((response) => new URL(response.url()).pathname === '/auth/v1/settings');
      await page.goto(`${stack.server.origin}/`);
      await page.getByRole('heading', { level: 1, name: TEXT.signIn }).waitFor();
      assert.equal((await settings).status(), 200);
      assert.equal(await providerButtons(page).count(), 0);
      assert.equal(await page.getByText(TEXT.divider).count(), 0);
      await page.getByRole('button', { name: 'Create an account' }).click();
      assert.equal(await providerButtons(page).count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Create account' }).count(), 1);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
});

describe('sign-in with Google and Apple turned on', { timeout: 120_000 }, () => {
  const stack = useWebStack({ serviceArgs: () => ['--sign-in-providers', 'google,apple'] });

  it('offers both; a hand-off can be cancelled by keyboard and ends with a sentence when it never comes back', async () => {
    const { context, page, pageErrors } = await openPage(stack.browser, 'about:blank');
    try {
      await page.clock.install();
      await page.goto(`${stack.server.origin}/`);
      await page.getByRole('heading', { level: 1, name: TEXT.signIn }).waitFor();
      await page.getByRole('button', { name: 'Google' }).waitFor();
      assert.deepEqual(await providerButtons(page).allTextContents(), ['Google', 'Apple']);
      await page.getByText(TEXT.divider).waitFor();

      // The browser opens in a window of its own here (the shell uses the system browser).
      const popups = [];
      context.on('page', (popup) => popups.push(popup));
      await page.getByRole('button', { name: 'Google' }).focus();
      await page.keyboard.press('Enter');
      await page.getByRole('status').filter({ hasText: TEXT.finishInBrowser }).waitFor();
      const cancel = page.getByRole('button', { name: 'Cancel browser sign-in' });
      await cancel.focus();
      await page.keyboard.press('Enter');
      await page.getByRole('status').filter({ hasText: TEXT.finishInBrowser }).waitFor({ state: 'detached' });
      assert.equal(await cancel.count(), 0);

      await page.getByRole('button', { name: 'Apple' }).focus();
      await page.keyboard.press('Enter');
      await page.getByRole('status').filter({ hasText: TEXT.finishInBrowser }).waitFor();
      await page.clock.fastForward('10:01');
      await page.getByRole('alert').filter({ hasText: TEXT.timedOut }).waitFor();
      assert.equal(await cancel.count(), 0);
      // The e-mail form is still there to use.
      assert.equal(await page.getByRole('button', { name: 'Sign in', exact: true }).isEnabled(), true);
      for (const popup of popups) await popup.close();
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });
});
