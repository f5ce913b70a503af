// What the account screens and the settings dialog say, in a real Chromium
// against the real local service: a taken address, where a reset mail went,
// and which system this build is for.
import assert from 'node:assert/strict';
import { after, describe, it } from 'node:test';
import { TEST_PASSWORD, WAIT_MS, openPage, signUp, startService, useWebStack } from './harness.js';
import { linksInLatestMail } from './servicePages.js';

const TEXT = {
  signInTitle: 'Welcome back.',
  accountExists: 'There’s already an account with this email. Sign in instead.',
  finishInBrowser: 'Finish signing in in your browser. Plumdial will open here when you’re done.',
  inboxTitle: 'Your next step is in your inbox.',
  inboxDescription: 'Open the latest email from Plumdial, then come back here to sign in.',
  outboxDescription:
    'Plumdial’s local service has no mail server set up, so the email is waiting in its outbox folder ' +
    '(plumdial/outbox in your data folder, usually ~/.local/share). Open the newest file there, then come back here to sign in.',
};

let counter = 0;
const uniqueEmail = (label) => `${label}-${process.pid}-${++counter}@example.com`;

/**
 * Runs in the page: the element's text colour, the colour of the first opaque
 * background behind it, and their WCAG contrast ratio.
 */
function readContrast(element) {
  const channels = (css) => {
    const [r, g, b, a = 1] = css.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const luminance = ({ r, g, b }) => {
    const linear = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const text = channels(getComputedStyle(element).color);
  let background = { r: 255, g: 255, b: 255, a: 1 };
  for (let node = element; node; node = node.parentElement) {
    const candidate = channels(getComputedStyle(node).backgroundColor);
    if (candidate.a > 0) {
      background = candidate;
      break;
    }
  }
  const [light, dark] = [luminance(text), luminance(background)].sort((x, y) => y - x);
  return { text, background, ratio: (light + 0.05) / (dark + 0.05) };
}

/** The appearances the style sheet knows, set the way the app sets them (or left to the system). */
const APPEARANCES = [
  { name: 'light', attribute: 'light', scheme: 'light' },
  { name: 'dark', attribute: 'dark', scheme: 'light' },
  { name: 'black', attribute: 'black', scheme: 'light' },
  { name: 'system dark', attribute: null, scheme: 'dark' },
];

async function inEachAppearance(page, check) {
  for (const appearance of APPEARANCES) {
    await page.emulateMedia({ colorScheme: appearance.scheme });
    await page.evaluate((attribute) => {
      if (attribute) document.documentElement.dataset.appearance = attribute;
      else delete document.documentElement.dataset.appearance;
    }, appearance.attribute);
    await check(appearance.name);
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.evaluate(() => delete document.documentElement.dataset.appearance);
}

describe('account texts in a browser', { timeout: 240_000 }, () => {
  const stack = useWebStack({ serviceArgs: () => ['--sign-in-providers', 'google,apple'] });
  let relay;
  after(async () => {
    await relay?.stop();
  });

  const heading = (page, name) => page.getByRole('heading', { level: 1, name });
  const description = (page) => page.locator('.account-description');

  it('says the address has an account, as an alert under the form, readable in every appearance', async () => {
    const { context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`);
    const email = uniqueEmail('twice');
    try {
      await heading(page, TEXT.signInTitle).waitFor();
      await signUp(page, email);

      // The settings dialog names the system this build is for.
      await page.getByRole('button', { name: 'Open account settings' }).click();
      const dialog = page.getByRole('dialog', { name: 'Your space' });
      assert.equal(await dialog.locator('footer').getByText('Plumdial for Linux', { exact: true }).count(), 1);
      assert.doesNotMatch(await dialog.innerText(), /\bMac\b/);
      await dialog.getByRole('button', { name: 'Sign out' }).click();
      await heading(page, TEXT.signInTitle).waitFor();

      await page.getByRole('button', { name: 'Create an account' }).click();
      await page.getByLabel('Email address').fill(email);
      await page.getByLabel('Password', { exact: true }).fill(TEST_PASSWORD);
      await page.getByLabel('Confirm password').fill(TEST_PASSWORD);
      await page.getByRole('checkbox').check();
      const answer = page.waitForResponse((response) => new URL(response.url()).pathname === '/auth/v1/signup');
      await page.getByRole('button', { name: 'Create account' }).click();

      // The service's own answer for the taken address.
      const response = await answer;
      assert.equal(response.status(), 422);
      assert.equal((await response.json()).error_code, 'user_already_exists');

      const alert = page.getByRole('alert');
      await alert.filter({ hasText: TEXT.accountExists }).waitFor();
      assert.equal(await alert.count(), 1);
      assert.equal(await alert.textContent(), TEXT.accountExists);
      assert.equal(await page.getByRole('status').textContent(), '');
      // Right under the submit button, before the way back to sign-in.
      const follows = await alert.evaluate((line) => {
        const region = line.closest('.account-feedback-region');
        return region?.previousElementSibling?.tagName ?? null;
      });
      assert.equal(follows, 'FORM');
      const submit = await page.getByRole('button', { name: 'Create account' }).boundingBox();
      const line = await alert.boundingBox();
      const gap = line.y - (submit.y + submit.height);
      assert.ok(gap >= 0 && gap <= 24, `the sentence is ${gap}px below the submit button`);

      await inEachAppearance(page, async (name) => {
        const { text, ratio } = await alert.evaluate(readContrast);
        assert.ok(ratio >= 4.5, `${name}: the alert's contrast is ${ratio.toFixed(2)}`);
        assert.ok(
          text.r - Math.max(text.g, text.b) > 60,
          `${name}: the alert is not drawn in red: ${JSON.stringify(text)}`,
        );
      });

      // Progress is no error: a started browser sign-in reads in the description's colour.
      const popup = context.waitForEvent('page');
      await page.getByRole('button', { name: 'Google' }).click();
      await (await popup).close();
      const status = page.getByRole('status');
      await status.filter({ hasText: TEXT.finishInBrowser }).waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
      await inEachAppearance(page, async (name) => {
        const progress = await status.locator('p').evaluate(readContrast);
        const muted = await description(page).evaluate((element) => getComputedStyle(element).color);
        assert.ok(progress.ratio >= 4.5, `${name}: the status line's contrast is ${progress.ratio.toFixed(2)}`);
        assert.equal(`rgb(${progress.text.r}, ${progress.text.g}, ${progress.text.b})`, muted, name);
      });
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  it('sends the user to the outbox folder when the service has no mail relay', async () => {
    const { context, page } = await openPage(stack.browser, `${stack.server.origin}/`);
    const email = uniqueEmail('outbox');
    try {
      const health = await (
        await fetch(`${stack.service.origin}/health`, { signal: AbortSignal.timeout(WAIT_MS) })
      ).json();
      assert.equal(health.mail, 'outbox');

      await heading(page, TEXT.signInTitle).waitFor();
      await signUp(page, email);
      await page.getByRole('button', { name: 'Open account settings' }).click();
      await page.getByRole('dialog', { name: 'Your space' }).getByRole('button', { name: 'Sign out' }).click();
      await heading(page, TEXT.signInTitle).waitFor();

      await page.getByRole('button', { name: 'Forgot password?' }).click();
      await page.getByLabel('Email address').fill(email);
      await page.getByRole('button', { name: 'Send reset link' }).click();
      await heading(page, TEXT.inboxTitle).waitFor();
      await page.getByText(TEXT.outboxDescription, { exact: true }).waitFor();
      assert.equal(await description(page).textContent(), TEXT.outboxDescription);
      // And the mail is where the screen says.
      const [link] = await linksInLatestMail(stack.service.dataDir, email);
      assert.ok(link, 'the reset mail in the outbox carries its link');
    } finally {
      await context.close();
    }
  });

  it('keeps the inbox wording when the service relays its mail, or cannot say', async () => {
    // A second service with a relay configured; it never dials the relay here,
    // since the reset is asked for an address without an account.
    relay = await startService({ allowOrigins: [stack.server.origin], args: ['--smtp-url', 'smtps://127.0.0.1:9'] });
    const relayHealth = await (await fetch(`${relay.origin}/health`, { signal: AbortSignal.timeout(WAIT_MS) })).json();
    assert.equal(relayHealth.mail, 'relay');

    const healthUrl = `${stack.service.origin}/health`;
    const answers = [
      {
        label: 'relaying',
        // The page's service answers with what the relaying service says about itself.
        answer: (route) =>
          route.fetch({ url: `${relay.origin}/health` }).then((response) => route.fulfill({ response })),
        settled: (page) => page.waitForResponse(healthUrl),
      },
      {
        label: 'unreachable',
        answer: (route) => route.abort('connectionrefused'),
        settled: (page) => page.waitForEvent('requestfailed', (request) => request.url() === healthUrl),
      },
    ];
    for (const { label, answer, settled } of answers) {
      const { context, page } = await openPage(stack.browser);
      try {
        await context.route(healthUrl, answer);
        await page.goto(`${stack.server.origin}/`);
        await heading(page, TEXT.signInTitle).waitFor();
        // The page has its answer before the check-email screen is drawn.
        const answered = settled(page);
        await page.getByRole('button', { name: 'Forgot password?' }).click();
        await answered;
        await page.getByLabel('Email address').fill(uniqueEmail('nobody'));
        await page.getByRole('button', { name: 'Send reset link' }).click();
        await heading(page, TEXT.inboxTitle).waitFor();
        assert.equal(await description(page).textContent(), TEXT.inboxDescription, label);
      } finally {
        await context.close();
      }
    }
  });
});
