// Connecting a Google Calendar account in a real Chromium, through the real service and the built UI.
// Google's servers can't be reached from a test, so a local stand-in plays them
// (service/testing/google_standin.py, driven by google_standin_driver.py). The page runs with a
// recording stand-in for the desktop shell's bridge: what it asks the shell to open in the system
// browser is captured, followed in a separate browser context (the system browser shares nothing
// with the app), and the application-scheme address the service finally redirects to is handed
// back to the page as the shell would, as a deep link.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { spawn } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { WAIT_MS, ZONE, buildConfig, day, installRecordingBridge, openPage, signUp, useWebStack } from './harness.js';

const CLIENT_ID = '1234-standin.apps.googleusercontent.com';
const CLIENT_SECRET = `GOCSPX-standin-${randomUUID()}`;
const GOOGLE_EMAIL = 'ana.google@example.com';
const CALLBACK_PATH = '/google/oauth/callback';
const CONNECTED_LINK = `${buildConfig.identifier}://auth/google-connected`;
const TEXT = {
  connectGoogle: 'Connect Google Calendar',
  noAccount: 'Connect Google or Apple Calendar to bring in your calendars.',
  notConnected: 'Google could not connect. Try Add account again.',
};
const driverPath = fileURLToPath(new URL('./google_standin_driver.py', import.meta.url));

/** The stand-in for Google in its own Python process, driven one JSON line at a time. */
async function startGoogleStandIn() {
  const child = spawn('/usr/bin/python3', [driverPath, CLIENT_ID, CLIENT_SECRET, GOOGLE_EMAIL], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const nextLine = async () => {
    const timer = new Promise((_, reject) =>
      setTimeout(() => reject(new Error(`the Google stand-in did not answer:\n${stderr}`)), WAIT_MS).unref(),
    );
    const { value, done } = await Promise.race([lines.next(), timer]);
    if (done) throw new Error(`the Google stand-in ended:\n${stderr}`);
    return JSON.parse(value);
  };
  const { url } = await nextLine();
  // One command at a time, so answers pair with their commands.
  let queue = Promise.resolve();
  const call = (command, ...args) => {
    const answer = queue.then(async () => {
      child.stdin.write(`${JSON.stringify({ do: command, args })}\n`);
      const reply = await nextLine();
      if ('error' in reply) throw new Error(`stand-in ${command}: ${reply.error}`);
      return reply.result;
    });
    queue = answer.catch(() => {});
    return answer;
  };
  return {
    url,
    call,
    // Its input ending stops it; a stand-in that hangs is killed rather than holding the suite.
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null || child.signalCode !== null) return resolve(undefined);
        const timer = setTimeout(() => child.kill('SIGKILL'), WAIT_MS).unref();
        child.once('exit', () => {
          clearTimeout(timer);
          resolve(undefined);
        });
        child.stdin.end();
      }),
  };
}

/** The zone's UTC offset on a date at an hour, as RFC 3339 writes it: +01:00. */
function offsetOn(date, hour) {
  const instant = new Date(`${date}T${String(hour).padStart(2, '0')}:00:00Z`);
  const name = new Intl.DateTimeFormat('en-US', { timeZone: ZONE, timeZoneName: 'longOffset' })
    .formatToParts(instant)
    .find((part) => part.type === 'timeZoneName').value;
  return name === 'GMT' ? '+00:00' : name.slice(3);
}

/** A timed event as Google's API writes one (local time with its offset, and the zone), on a date of this week. */
const timedEvent = (summary, date, startHour, endHour) => {
  const at = (hour) => ({
    dateTime: `${date}T${String(hour).padStart(2, '0')}:00:00${offsetOn(date, hour)}`,
    timeZone: ZONE,
  });
  return { summary, start: at(startHour), end: at(endHour) };
};

describe('connecting Google Calendar (Google played by a local stand-in)', { timeout: 240_000 }, () => {
  let google;
  let secretDir;
  const contexts = [];

  after(async () => {
    for (const context of contexts) await context.close();
  });
  before(async () => {
    google = await startGoogleStandIn();
    await google.call('add_calendar', GOOGLE_EMAIL, GOOGLE_EMAIL, '#9fe1e7');
    await google.call('put_event', GOOGLE_EMAIL, timedEvent('Lunch with Ana', day(2), 12, 13));
    secretDir = await mkdtemp(path.join(os.tmpdir(), 'plumdial-google-secret-'));
  });
  const stack = useWebStack({
    serviceArgs: async () => {
      const secretFile = path.join(secretDir, 'client-secret');
      await writeFile(secretFile, `${CLIENT_SECRET}\n`, { mode: 0o600 });
      return [
        '--google-client-id',
        CLIENT_ID,
        '--google-client-secret-file',
        secretFile,
        '--google-accounts-url',
        google.url,
        '--google-oauth-url',
        google.url,
        '--google-api-url',
        google.url,
      ];
    },
  });
  after(async () => {
    await google?.stop();
    if (secretDir) await rm(secretDir, { recursive: true, force: true });
  });

  /** The calendar window, as the desktop shell shows it, signed up as a new user. */
  async function signedUpApp(label) {
    const { context, page, pageErrors } = await openPage(stack.browser, undefined, {
      viewport: { width: 1400, height: 900 },
      timezoneId: ZONE,
    });
    contexts.push(context);
    await page.addInitScript(installRecordingBridge, []);
    await page.goto(`${stack.server.origin}/`);
    await signUp(page, `${label}-${process.pid}@example.com`);
    return { page, pageErrors };
  }

  /** What the page asked the shell to open in the system browser. */
  const openedUrls = (page) =>
    page.evaluate(() =>
      window.__nativeCalls.filter(([command]) => command === 'opener_open_url').map(([, a]) => a.url),
    );

  /** Presses "Connect Google Calendar" in the sidebar notice and answers the one address the page opened. */
  async function pressConnect(page) {
    const before = (await openedUrls(page)).length;
    const asked = page.waitForResponse(
      (response) => new URL(response.url()).pathname === '/api/google/desktop-connect',
    );
    await page.getByRole('button', { name: TEXT.connectGoogle }).click();
    assert.equal((await asked).status(), 200);
    await page.waitForFunction(
      (count) => window.__nativeCalls.filter(([command]) => command === 'opener_open_url').length > count,
      before,
    );
    const opened = (await openedUrls(page)).slice(before);
    assert.equal(opened.length, 1, 'one address opened');
    return new URL(opened[0]);
  }

  /**
   * The system browser's part: opens the consent address and follows its redirects until the service sends
   * the browser to the application scheme, which a browser hands to the app. Chromium has no app for that
   * scheme and stops there, so the address is read from its network log. `rewriteCallback` may change the
   * address the consent page sends the browser back to, as someone forging that address would. Answers the
   * application-scheme address and the service callback it came from.
   */
  async function followInSystemBrowser(consentUrl, rewriteCallback = null) {
    const context = await stack.browser.newContext();
    contexts.push(context);
    context.setDefaultTimeout(WAIT_MS);
    if (rewriteCallback) {
      await context.route(
        (url) => url.origin === google.url && url.pathname === consentUrl.pathname,
        async (route) => {
          const response = await route.fetch({ maxRedirects: 0 });
          const location = rewriteCallback(new URL(response.headers().location));
          await route.fulfill({ status: response.status(), headers: { location: location.href } });
        },
      );
    }
    const page = await context.newPage();
    const network = await context.newCDPSession(page);
    await network.send('Network.enable');
    const handedToApp = [];
    network.on('Network.requestWillBeSent', ({ request, redirectResponse }) => {
      if (request.url.startsWith(`${buildConfig.identifier}://`)) {
        handedToApp.push({ url: request.url, from: redirectResponse?.url, status: redirectResponse?.status });
      }
    });
    await assert.rejects(page.goto(consentUrl.href), /ERR_ABORTED/, 'the browser left the page for the app');
    await context.close();
    assert.equal(handedToApp.length, 1, 'one address for the app');
    const [{ url, from, status }] = handedToApp;
    assert.equal(status, 302);
    assert.equal(new URL(from).origin + new URL(from).pathname, `${stack.service.origin}${CALLBACK_PATH}`);
    return url;
  }

  const feedAfter = async (page, deliver) => {
    const feed = page.waitForResponse((response) => new URL(response.url()).pathname === '/api/google/events');
    await deliver();
    const answer = await feed;
    assert.equal(answer.status(), 200);
    return answer.json();
  };
  // Every user also has their own calendar on this device ("local:…"), which is not a connection.
  const connectedAccounts = (feed) => feed.accounts.filter((account) => !account.id.startsWith('local:'));
  const deliverLink = (page, link) => page.evaluate((url) => window.__deliverLinks([url]), link);
  const notice = (page) => page.locator('.sidebar-notice [role="status"]');
  const eventBox = (page, title) => page.locator(`.calendar-event[aria-label^="${title}, "]`);

  it('connects an account from the sidebar, shows its events, and removes it again', async () => {
    const { page, pageErrors } = await signedUpApp('google-added');
    await notice(page).filter({ hasText: TEXT.noAccount }).waitFor();

    const consent = await pressConnect(page);
    assert.equal(`${consent.origin}${consent.pathname}`, `${google.url}/o/oauth2/v2/auth`);
    assert.equal(consent.searchParams.get('client_id'), CLIENT_ID);
    assert.equal(consent.searchParams.get('redirect_uri'), `${stack.service.origin}${CALLBACK_PATH}`);
    assert.match(consent.searchParams.get('scope') ?? '', /https:\/\/www\.googleapis\.com\/auth\/calendar\.events/);

    const appLink = await followInSystemBrowser(consent);
    assert.equal(appLink.split('?')[0], CONNECTED_LINK);
    assert.match(new URL(appLink).searchParams.get('code') ?? '', /^[A-Za-z0-9_-]{43}$/);
    // Nothing is exchanged until the app that started the consent finishes it.
    assert.deepEqual(await google.call('grants'), []);

    const finished = page.waitForResponse(
      (response) => new URL(response.url()).pathname === '/api/google/desktop-connect/finish',
    );
    const feed = await feedAfter(page, () => deliverLink(page, appLink));
    assert.equal((await finished).status(), 200);
    assert.deepEqual(await google.call('grants'), ['authorization_code']);
    const [connected, ...others] = connectedAccounts(feed);
    assert.deepEqual(others, []);
    assert.equal(connected.email, GOOGLE_EMAIL);
    assert.match(connected.id, /^google:/);
    // The reload the link asked for already holds the account's calendar and event: nothing else would
    // reload the calendar for minutes.
    assert.deepEqual(
      feed.calendars.filter((calendar) => calendar.accountId === connected.id).map((calendar) => calendar.name),
      [GOOGLE_EMAIL],
    );
    assert.deepEqual(
      feed.events.filter((event) => event.accountId === connected.id).map((event) => event.title),
      ['Lunch with Ana'],
    );
    await eventBox(page, 'Lunch with Ana').waitFor();
    await page.getByRole('button', { name: TEXT.connectGoogle }).waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Open account settings' }).click();
    await page.getByRole('tab', { name: 'Connections' }).click();
    await page.getByText('Connected accounts').waitFor();
    const row = page.locator('.connections-row').filter({ hasText: GOOGLE_EMAIL });
    assert.equal(await row.locator('.connections-email').getAttribute('title'), GOOGLE_EMAIL);
    const remove = row.getByRole('button', { name: `Remove ${GOOGLE_EMAIL}` });
    const removal = page.waitForResponse(
      (response) =>
        new URL(response.url()).pathname === '/api/google/connections' && response.request().method() === 'DELETE',
    );
    await remove.click();
    assert.equal((await removal).status(), 200);
    await remove.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await eventBox(page, 'Lunch with Ana').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: TEXT.connectGoogle }).waitFor();
    // Removal disconnects Plumdial; the event stays on Google.
    const onGoogle = await google.call('live_events', GOOGLE_EMAIL);
    assert.deepEqual(
      onGoogle.map((event) => event.summary),
      ['Lunch with Ana'],
    );
    assert.deepEqual(pageErrors, []);
  });

  it('connects nothing when the consent link was passed on and comes back to another person’s app', async () => {
    const starter = await signedUpApp('google-starter');
    const other = await signedUpApp('google-given-the-link');
    await notice(other.page).filter({ hasText: TEXT.noAccount }).waitFor();
    const grantsBefore = (await google.call('grants')).length;
    const appLink = await followInSystemBrowser(await pressConnect(starter.page));
    const posted = [];
    other.page.on('request', (request) => posted.push(new URL(request.url()).pathname));

    const feed = await feedAfter(other.page, () => deliverLink(other.page, appLink));
    assert.deepEqual(connectedAccounts(feed), []);
    await notice(other.page).filter({ hasText: TEXT.notConnected }).waitFor();
    // The other app never started that consent, so it has no verifier to finish it with.
    assert.ok(!posted.includes('/api/google/desktop-connect/finish'), posted.join(' '));
    assert.equal((await google.call('grants')).length, grantsBefore);
    assert.deepEqual([...starter.pageErrors, ...other.pageErrors], []);
  });

  const failures = [
    {
      name: 'the person refuses on Google’s consent page',
      status: 'denied',
      refuse: true,
      rewrite: null,
    },
    {
      name: 'the callback comes back with a state the service never issued',
      status: 'invalid_state',
      refuse: false,
      rewrite: (url) => {
        url.searchParams.set('state', 'forged-state-0123456789');
        return url;
      },
    },
  ];
  for (const failure of failures) {
    it(`connects nothing when ${failure.name}`, async () => {
      const { page, pageErrors } = await signedUpApp(`google-${failure.status.replace('_', '-')}`);
      const grantsBefore = (await google.call('grants')).length;
      const consent = await pressConnect(page);
      await google.call('deny_consent', failure.refuse);
      let appLink;
      try {
        appLink = await followInSystemBrowser(consent, failure.rewrite);
      } finally {
        await google.call('deny_consent', false);
      }
      assert.equal(appLink, `${CONNECTED_LINK}?status=${failure.status}`);
      // No code was ever exchanged for tokens.
      assert.equal((await google.call('grants')).length, grantsBefore);

      const feed = await feedAfter(page, () => deliverLink(page, appLink));
      assert.deepEqual(connectedAccounts(feed), []);
      await notice(page).filter({ hasText: TEXT.notConnected }).waitFor();
      await page.getByRole('button', { name: TEXT.connectGoogle }).waitFor();
      assert.equal(await eventBox(page, 'Lunch with Ana').count(), 0);
      assert.deepEqual(pageErrors, []);
    });
  }
});
