// Signing in with a provider in the real shell: the button opens the identity
// service's sign-in address in the system browser, the browser's redirect comes
// back to the app through a second launch, and the session outlives a restart.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { signInOnServicePage } from '../browser/servicePages.js';
import { Shell, launchAgain, makeProfile, waitFor } from './harness.mjs';

const PASSWORD = 'plum-Tree-42!';
const { publishableKey } = JSON.parse(readFileSync(new URL('../../plumdial.config.json', import.meta.url), 'utf8'));

async function clickButton(shell, name) {
  const found = await shell.command('POST', '/element', {
    using: 'xpath',
    value: `//button[normalize-space()="${name}"]`,
  });
  const id = Object.values(found)[0];
  await shell.command('POST', `/element/${id}/click`, {});
}

const pageText = (shell) => shell.execute('return document.body.innerText');
const inWorkspace = (shell) => shell.execute("return !!document.querySelector('main.desktop-calendar')");
// Every request the page made, as the web view's resource timing lists it.
const exchanges = (shell) =>
  shell.execute(`return performance.getEntriesByType("resource")
    .filter((entry) => entry.name.includes("/auth/v1/token?grant_type=pkce")).length`);

describe('provider sign-in through the system browser', () => {
  let profile;
  let shell;

  before(async () => {
    profile = makeProfile();
    // The service the shell starts offers the browser sign-ins only when told it has them.
    profile.env.PLUMDIAL_SIGN_IN_PROVIDERS = 'google,apple';
    shell = await Shell.start(profile);
  });

  after(async () => {
    await shell?.stop();
    profile?.remove();
  });

  test('the callback opens the workspace with one code exchange, and a restart keeps the user signed in', async () => {
    await waitFor(async () => /Welcome back\./.test(await pageText(shell)), { what: 'the sign-in screen' });
    // The button shows once the identity service has said it offers Google.
    await waitFor(async () => /\bGoogle\b/.test(await pageText(shell)), { what: 'the Google button' });
    await clickButton(shell, 'Google');
    const authorize = await waitFor(() => existsSync(profile.opened) && readFileSync(profile.opened, 'utf8').trim(), {
      what: 'the system browser to be asked',
    });
    assert.match(authorize, /^http:\/\/127\.0\.0\.1:47821\/auth\/v1\/authorize\?/);
    await waitFor(async () => /Finish signing in in your browser\./.test(await pageText(shell)), {
      what: 'the hint to finish in the browser',
    });

    // The verifier the app keeps for this flow, to try the code again once the app has spent it.
    const verifier = (await shell.execute('return localStorage.getItem("venna-desktop-auth-code-verifier")'))?.split(
      '/',
    )[0];
    assert.ok(verifier, 'the PKCE verifier is kept in storage');

    const email = `shell-${process.pid}@example.com`;
    const callback = await signInOnServicePage(authorize, { email, password: PASSWORD, intent: 'sign-up' });
    assert.match(callback, /^app\.plumdial\.desktop:\/\/auth\/callback\?code=/);

    assert.equal((await launchAgain(profile.env, [callback])).code, 0);
    await waitFor(() => inWorkspace(shell), { what: 'the workspace' });
    assert.equal(await exchanges(shell), 1);

    // The browser delivers the same redirect again: the spent code is not sent twice.
    await shell.execute(
      `window.__links = 0; window.__PLUMDIAL__.listen("deep-link://new-url", () => window.__links++);`,
    );
    assert.equal((await launchAgain(profile.env, [callback])).code, 0);
    await waitFor(() => shell.execute('return window.__links === 1'), { what: 'the repeated link to arrive' });
    // An exchange would have been sent at once; give a wrongly sent one time to show up.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(await exchanges(shell), 1);
    assert.equal(await inWorkspace(shell), true);
    // And the service itself would not have exchanged it again.
    const code = new URL(callback).searchParams.get('code');
    const replay = await fetch('http://127.0.0.1:47821/auth/v1/token?grant_type=pkce', {
      method: 'POST',
      headers: { apikey: publishableKey, 'Content-Type': 'application/json' },
      body: JSON.stringify({ auth_code: code, code_verifier: verifier }),
    });
    assert.equal(replay.status, 404);
    assert.equal((await replay.json()).code, 'flow_state_not_found');

    await shell.stop();
    shell = await Shell.start(profile);
    await waitFor(() => inWorkspace(shell), { what: 'the workspace after a restart' });
    assert.equal(await exchanges(shell), 0);
    const user = await shell.call(
      `
      const response = await fetch("http://127.0.0.1:47821/auth/v1/user", {
        headers: { apikey: args[0], Authorization: "Bearer " + JSON.parse(localStorage.getItem("venna-desktop-auth")).access_token },
      });
      return { status: response.status, email: (await response.json()).email };
    `,
      [publishableKey],
    );
    assert.deepEqual(user.value, { status: 200, email });
  });
});
