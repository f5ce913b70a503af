// Account connections in the signed-in workspace, against a loopback stand-in
// for the calendar service: starting a Google connection, the Apple Calendar
// form, and removing accounts, as the user sees them and as the service
// receives them.
import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeFeed, timed } from '../testing';
import type { CalendarFeed } from '../calendar/feed';
import { config } from '../frame';
import { RootView } from '../frame';
import {
  SNAPSHOT_KEY,
  TOKEN,
  openAccountDialog,
  showWorkspace,
  signedInAuth,
  startStandIn,
  stopIdentity,
  type ServiceStandIn,
} from '../testing';

const NO_ACCOUNT = 'Connect Google or Apple Calendar to bring in your calendars.';
const APPLE_INTRO =
  'Use your Apple Account email and an app-specific password. Your normal Apple password isn’t needed.';
const APPLE_SMALL_PRINT =
  'Sign-In and Security → App-Specific Passwords. iCloud calendars sync across Plumdial devices; ' +
  'calendars stored only on your Mac aren’t included. You can revoke access at Apple at any time.';

const emptyFeed = (): CalendarFeed => makeFeed({ accounts: [], calendars: [], events: [] });
const twoAccounts = (): CalendarFeed =>
  makeFeed({
    accounts: [
      { id: 'acc-1', email: 'ada@example.com' },
      { id: 'apple:2', email: 'ada@icloud.com' },
    ],
    calendars: [
      { id: 'cal-1', name: 'Work', accountId: 'acc-1' },
      { id: 'home', name: 'Home', accountId: 'apple:2' },
    ],
    events: [
      timed('2026-10-14T09:00:00Z', '2026-10-14T10:00:00Z', { title: 'Standup' }),
      timed('2026-10-14T11:00:00Z', '2026-10-14T12:00:00Z', {
        title: 'Piano',
        accountId: 'apple:2',
        calendarId: 'home',
      }),
    ],
  });

let standIn: ServiceStandIn;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(Date.parse('2026-10-14T10:00:00Z'));
  localStorage.setItem('plumdial:calendar-zone:user-1', 'UTC');
});

afterEach(async () => {
  vi.useRealTimers();
  await standIn.close();
});

afterAll(stopIdentity);

const notice = () => document.querySelector('.sidebar-notice [role="status"]')?.textContent ?? '';
const opened = () => standIn.shellCalls.filter((call) => call.command === 'opener_open_url').map((call) => call.args);

/** The root view with the shell's deep links in the test's hands; answers how to deliver some and what was opened. */
function renderRootWithLinks() {
  // The root view calls the service at the build's origin; the page's
  // network sends those calls to the stand-in instead.
  const send = globalThis.fetch;
  vi.stubGlobal('fetch', (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input);
    return send(
      url.startsWith(config.serviceOrigin) ? standIn.server.origin + url.slice(config.serviceOrigin.length) : input,
      init,
    );
  });
  let deliver: (urls: string[]) => void = () => {};
  const openedUrls: unknown[] = [];
  window.__PLUMDIAL__ = {
    invoke: async (command, args) => {
      if (command === 'opener_open_url') openedUrls.push(args);
      return command === 'deep_link_get_current' ? [] : null;
    },
    listen: (event, handler) => {
      if (event === 'deep-link://new-url') deliver = (urls) => handler(urls);
      return () => {};
    },
  };
  render(<RootView auth={signedInAuth()} />);
  return { deliver: (urls: string[]) => deliver(urls), openedUrls };
}

describe('starting a Google connection', () => {
  it.each([
    ['an address', 200, { url: 'https://accounts.google.com/o/oauth2/v2/auth?client_id=x' }, ''],
    [
      'the service’s sentence',
      503,
      { error: 'Google connections are not set up on this service.' },
      'Google connections are not set up on this service.',
    ],
    ['no address', 200, {}, 'Could not start Google connection.'],
    ['a refusal without a sentence', 500, {}, 'Could not start Google connection.'],
  ])('from the sidebar, answered with %s', async (_case, status, answer, shown) => {
    standIn = await startStandIn(emptyFeed());
    const user = userEvent.setup();
    await showWorkspace(standIn);
    await screen.findByText(NO_ACCOUNT);

    await user.click(await screen.findByRole('button', { name: 'Connect Google Calendar' }));
    const request = await standIn.next();
    expect(request).toMatchObject({
      method: 'POST',
      authorization: `Bearer ${TOKEN}`,
      contentType: 'application/json',
    });
    expect(request.url.pathname).toBe('/api/google/desktop-connect');
    expect(request.json).toEqual({ drive: false, appChallenge: expect.stringMatching(/^[A-Za-z0-9_-]{43}$/) });
    request.respond(status, answer);

    if (shown) {
      await waitFor(() => expect(notice()).toBe(shown));
      expect(opened()).toEqual([]);
    } else {
      await waitFor(() => expect(opened()).toEqual([{ url: (answer as { url: string }).url }]));
      expect(notice()).toBe(NO_ACCOUNT);
    }
  });

  it('a start that failed speaks until the calendar next loads afresh, then the feed’s status is back', async () => {
    standIn = await startStandIn(emptyFeed());
    const user = userEvent.setup();
    const { rerenderWith } = await showWorkspace(standIn);
    await screen.findByText(NO_ACCOUNT);
    await user.click(await screen.findByRole('button', { name: 'Connect Google Calendar' }));
    (await standIn.next()).respond(503, { error: 'Google connections are not set up on this service.' });
    await waitFor(() => expect(notice()).toBe('Google connections are not set up on this service.'));

    const feeds = standIn.feedRequests.length;
    rerenderWith({ refreshCounter: 1 });
    await waitFor(() => expect(standIn.feedRequests.length).toBeGreaterThan(feeds));
    await waitFor(() => expect(notice()).toBe(NO_ACCOUNT));
  });

  it('clears the earlier failure once a later attempt starts, from the panel’s "Add Google Calendar"', async () => {
    standIn = await startStandIn(makeFeed());
    const user = userEvent.setup();
    await showWorkspace(standIn);
    const panel = await openAccountDialog(user);

    await user.click(await within(panel).findByRole('button', { name: 'Add Google Calendar' }));
    (await standIn.next()).respond(500, { error: 'Google is having trouble right now.' });
    await waitFor(() =>
      expect(within(panel).getByRole('status')).toHaveTextContent('Google is having trouble right now.'),
    );

    await user.click(within(panel).getByRole('button', { name: 'Add Google Calendar' }));
    (await standIn.next()).respond(200, { url: 'https://accounts.google.com/consent' });
    await waitFor(() => expect(within(panel).getByRole('status')).toHaveTextContent(/^$/));
    expect(opened()).toEqual([{ url: 'https://accounts.google.com/consent' }]);
  });

  it('a callback with status "added" after a failed one: the failure text goes and the feed reloads afresh', async () => {
    standIn = await startStandIn(makeFeed());
    const { deliver } = renderRootWithLinks();
    await waitFor(() => expect(standIn.feedRequests).toHaveLength(1));
    await waitFor(() => expect(localStorage.getItem(SNAPSHOT_KEY)).not.toBeNull());

    act(() => deliver([`${config.identifier}://auth/google-connected?status=denied`]));
    await waitFor(() => expect(notice()).toBe('Google could not connect. Try Add account again.'));
    await waitFor(() => expect(standIn.feedRequests.at(-1)?.url.searchParams.get('desktopRefresh')).toBe('1'));

    standIn.holdFeeds = true;
    act(() => deliver([`${config.identifier}://auth/google-connected?status=added`]));
    await waitFor(() => expect(standIn.feedRequests.at(-1)?.url.searchParams.get('desktopRefresh')).toBe('2'));
    // The snapshot was made before the new account existed.
    expect(localStorage.getItem(SNAPSHOT_KEY)).toBeNull();
    expect(notice()).toBe('');
  });

  it('finishes only a consent this app started, once, with the verifier behind the challenge it sent', async () => {
    standIn = await startStandIn(emptyFeed());
    const user = userEvent.setup();
    const { deliver, openedUrls } = renderRootWithLinks();
    await user.click(await screen.findByRole('button', { name: 'Connect Google Calendar' }));
    const start = await standIn.next();
    const challenge = (start.json as { appChallenge: string }).appChallenge;
    start.respond(200, { url: 'https://accounts.google.com/consent' });
    await waitFor(() => expect(openedUrls).toEqual([{ url: 'https://accounts.google.com/consent' }]));
    const finishes = () =>
      standIn.server.received.filter((r) => r.url.pathname === '/api/google/desktop-connect/finish');

    // A link for a consent this app never started (someone else's, passed
    // on) is not sent to the service at all.
    act(() => deliver([`${config.identifier}://auth/google-connected?code=someone-elses&flow=${'z'.repeat(43)}`]));
    await waitFor(() => expect(notice()).toBe('Google could not connect. Try Add account again.'));
    expect(finishes()).toEqual([]);

    // Its own, delivered at launch and again by event: one post.
    const link = `${config.identifier}://auth/google-connected?code=one-time-code&flow=${challenge}`;
    act(() => deliver([link, link]));
    const finish = await standIn.next();
    expect(finish).toMatchObject({ method: 'POST', authorization: `Bearer ${TOKEN}` });
    expect(finish.url.pathname).toBe('/api/google/desktop-connect/finish');
    const { code, verifier } = finish.json as { code: string; verifier: string };
    expect(code).toBe('one-time-code');
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier)));
    const hashed = btoa(String.fromCharCode(...digest))
      .replace(/\+/g, '-')
      .replace(/\//g, '_')
      .replace(/=+$/, '');
    expect(hashed).toBe(challenge);
    finish.respond(200, { status: 'added', accountId: 'google:1' });
    await waitFor(() => expect(notice()).toBe(NO_ACCOUNT));
    await waitFor(() => expect(standIn.feedRequests.at(-1)?.url.searchParams.get('desktopRefresh')).toBe('2'));
    expect(finishes()).toHaveLength(1);
    // The verifier was for one use.
    expect(localStorage.getItem('plumdial:google-consents:v1') ?? '').not.toContain(verifier);
  });

  it('a consent the service refuses to finish shows the connection failure', async () => {
    standIn = await startStandIn(emptyFeed());
    const user = userEvent.setup();
    const { deliver } = renderRootWithLinks();
    await user.click(await screen.findByRole('button', { name: 'Connect Google Calendar' }));
    const start = await standIn.next();
    start.respond(200, { url: 'https://accounts.google.com/consent' });
    const challenge = (start.json as { appChallenge: string }).appChallenge;
    await waitFor(() => expect(localStorage.getItem('plumdial:google-consents:v1')).toContain(challenge));
    act(() => deliver([`${config.identifier}://auth/google-connected?code=spent&flow=${challenge}`]));
    (await standIn.next()).respond(403, {
      error: 'Google could not connect. Try Add account again.',
      status: 'other_user',
    });
    await waitFor(() => expect(notice()).toBe('Google could not connect. Try Add account again.'));
  });
});

describe('the Apple Calendar form', () => {
  async function openForm(where: 'sidebar' | 'panel') {
    standIn = await startStandIn(where === 'sidebar' ? emptyFeed() : makeFeed());
    const user = userEvent.setup();
    await showWorkspace(standIn);
    if (where === 'panel') await openAccountDialog(user);
    else await screen.findByText(NO_ACCOUNT);
    await user.click(screen.getByRole('button', { name: 'Add Apple Calendar' }));
    const form = screen.getByRole('form', { name: 'Connect Apple Calendar' });
    const email = within(form).getByLabelText('Apple Account email');
    const password = within(form).getByLabelText('App-specific password');
    return { user, form, email, password };
  }

  it('shows its texts, and the link opens Apple’s account page in the browser', async () => {
    const { user, form, email, password } = await openForm('sidebar');
    expect(within(form).getByRole('heading', { name: 'Bring your iCloud calendars.' })).toBeInTheDocument();
    expect(within(form).getByText(APPLE_INTRO)).toBeInTheDocument();
    expect(within(form).getByText(APPLE_SMALL_PRINT)).toBeInTheDocument();
    expect(email).toHaveFocus();
    expect(email).toHaveAttribute('type', 'email');
    expect(email).toHaveAttribute('autocomplete', 'username');
    expect(email).toHaveAttribute('maxlength', '254');
    expect(email).toBeRequired();
    expect(password).toHaveAttribute('type', 'password');
    expect(password).toHaveAttribute('placeholder', 'xxxx-xxxx-xxxx-xxxx');
    // A pasted password is never cut: the service takes far longer ones.
    expect(password).not.toHaveAttribute('maxlength');
    expect(password).toHaveAttribute('spellcheck', 'false');
    expect(password).toBeRequired();

    await user.click(within(form).getByRole('link', { name: 'Generate a password at Apple ↗' }));
    expect(opened()).toEqual([{ url: 'https://account.apple.com/account/manage' }]);
  });

  it.each([
    [
      'the service’s sentence',
      401,
      { error: 'Apple didn’t accept that email and app-specific password.' },
      'Apple didn’t accept that email and app-specific password.',
    ],
    ['a refusal without a sentence', 502, {}, 'Apple Calendar could not connect.'],
  ])(
    'a failed connection (%s) keeps the form and the e-mail, and wants the password again',
    async (_case, status, answer, shown) => {
      const { user, form, email, password } = await openForm('panel');
      await user.type(email, 'ada@icloud.com');
      await user.type(password, 'abcd-efgh-ijkl-mnop');
      await user.click(within(form).getByRole('button', { name: 'Connect Apple Calendar' }));

      const request = await standIn.next();
      expect(request.url.pathname).toBe('/api/apple/connections');
      expect(request).toMatchObject({ method: 'POST', authorization: `Bearer ${TOKEN}` });
      expect(request.json).toEqual({ email: 'ada@icloud.com', password: 'abcd-efgh-ijkl-mnop' });
      // While the service thinks, nothing in the form can be changed or sent again.
      const submit = within(form).getByRole('button', { name: 'Connecting securely…' });
      for (const control of [
        email,
        password,
        submit,
        within(form).getByRole('button', { name: 'Close Apple Calendar connection' }),
      ]) {
        expect(control).toBeDisabled();
      }
      request.respond(status, answer);

      expect(await within(form).findByRole('alert')).toHaveTextContent(shown);
      expect(password).toHaveValue('');
      expect(email).toHaveValue('ada@icloud.com');

      // Without the password typed again the form is not sent.
      const sent = standIn.server.received.length;
      await user.click(within(form).getByRole('button', { name: 'Connect Apple Calendar' }));
      await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
      expect(standIn.server.received).toHaveLength(sent);
    },
  );

  it('closed after an error, it reopens without the error and without the password', async () => {
    const { user, form, email, password } = await openForm('sidebar');
    await user.type(email, 'ada@icloud.com');
    await user.type(password, 'abcd-efgh-ijkl-mnop');
    await user.click(within(form).getByRole('button', { name: 'Connect Apple Calendar' }));
    (await standIn.next()).respond(401, { error: 'Apple didn’t accept that password.' });
    await within(form).findByRole('alert');

    await user.click(within(form).getByRole('button', { name: 'Close Apple Calendar connection' }));
    expect(screen.queryByRole('form', { name: 'Connect Apple Calendar' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Add Apple Calendar' })).toHaveFocus();

    await user.click(screen.getByRole('button', { name: 'Add Apple Calendar' }));
    const again = screen.getByRole('form', { name: 'Connect Apple Calendar' });
    expect(within(again).queryByRole('alert')).toBeNull();
    expect(within(again).getByLabelText('App-specific password')).toHaveValue('');
    expect(within(again).getByLabelText('Apple Account email')).toHaveValue('ada@icloud.com');
  });

  it('from the panel, a success closes the form and reloads without the stored snapshot', async () => {
    const { user, form, email, password } = await openForm('panel');
    await waitFor(() => expect(localStorage.getItem(SNAPSHOT_KEY)).not.toBeNull());
    const feedsBefore = standIn.feedRequests.length;
    standIn.holdFeeds = true;
    await user.type(email, 'ada@icloud.com');
    await user.type(password, 'abcd-efgh-ijkl-mnop');
    // Sent twice before the window is drawn again: one request.
    act(() => {
      (form as HTMLFormElement).requestSubmit();
      (form as HTMLFormElement).requestSubmit();
    });
    (await standIn.next()).respond(200, { id: 'apple:7' });

    await waitFor(() => expect(standIn.feedRequests.length).toBe(feedsBefore + 1));
    expect(standIn.feedRequests.at(-1)?.url.searchParams.get('refresh')).toBe('1');
    expect(localStorage.getItem(SNAPSHOT_KEY)).toBeNull();
    expect(screen.queryByRole('form', { name: 'Connect Apple Calendar' })).toBeNull();
    expect(standIn.server.received.filter((request) => request.url.pathname === '/api/apple/connections')).toHaveLength(
      1,
    );
    // The e-mail went with the success: a new form starts empty.
    await user.click(screen.getByRole('button', { name: 'Add Apple Calendar' }));
    expect(screen.getByLabelText('Apple Account email')).toHaveValue('');
  });

  it('from the sidebar, a success reloads the feed, which then lists the new account', async () => {
    const { user, form, email, password } = await openForm('sidebar');
    await user.type(email, 'ada@icloud.com');
    await user.type(password, 'abcd-efgh-ijkl-mnop');
    standIn.feed = makeFeed({ accounts: [{ id: 'apple:7', email: 'ada@icloud.com' }] });
    await user.click(within(form).getByRole('button', { name: 'Connect Apple Calendar' }));
    (await standIn.next()).respond(200, {});

    await waitFor(() => expect(standIn.feedRequests.at(-1)?.url.searchParams.get('refresh')).toBe('1'));
    await waitFor(() => expect(screen.queryByText(NO_ACCOUNT)).toBeNull());
    expect(screen.queryByRole('button', { name: 'Connect Google Calendar' })).toBeNull();
  });

  it('a password longer than 30 characters is sent whole', async () => {
    const { user, form, email, password } = await openForm('sidebar');
    const long = 'a-pasted-password-of-forty-characters-42';
    await user.type(email, 'ada@icloud.com');
    await user.type(password, long);
    await user.click(within(form).getByRole('button', { name: 'Connect Apple Calendar' }));
    const request = await standIn.next();
    expect(request.json).toEqual({ email: 'ada@icloud.com', password: long });
    request.respond(200, {});
  });

  it('a request that cannot be made shows the form’s sentence, never the engine’s', async () => {
    const { user, form, email, password } = await openForm('sidebar');
    await user.type(email, 'ada@icloud.com');
    await user.type(password, 'abcd-efgh-ijkl-mnop');
    await user.click(within(form).getByRole('button', { name: 'Connect Apple Calendar' }));
    (await standIn.next()).drop();
    expect(await within(form).findByRole('alert')).toHaveTextContent(/^Apple Calendar could not connect\.$/);
  });
});

describe('a CalDAV account on any server', () => {
  async function openCaldav(where: 'sidebar' | 'panel') {
    standIn = await startStandIn(where === 'sidebar' ? emptyFeed() : makeFeed());
    const user = userEvent.setup();
    await showWorkspace(standIn);
    if (where === 'panel') await openAccountDialog(user);
    else await screen.findByText(NO_ACCOUNT);
    await user.click(screen.getByRole('button', { name: 'Add CalDAV account' }));
    const form = screen.getByRole('form', { name: 'Connect a CalDAV account' });
    return {
      user,
      form,
      provider: within(form).getByLabelText('Provider'),
      server: within(form).getByLabelText('Server address'),
      username: within(form).getByLabelText('User name or email'),
      password: within(form).getByLabelText('Password'),
    };
  }

  it('speaks of the server, not of Apple or a Mac, and starts at the provider choice', async () => {
    const { form, provider, username, password } = await openCaldav('sidebar');
    expect(provider).toHaveFocus();
    expect(
      within(form)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ).toEqual(['Nextcloud', 'Fastmail', 'mailbox.org', 'Radicale', 'Another CalDAV server']);
    expect(form.textContent).not.toMatch(/Apple|Mac\b|iCloud/);
    // A user name is as good as an address, and nothing is cut.
    expect(username).toHaveAttribute('type', 'text');
    expect(password).not.toHaveAttribute('maxlength');
  });

  it.each([
    ['nextcloud', 'cloud.example.com', 'https://cloud.example.com/remote.php/dav'],
    ['fastmail', null, 'https://caldav.fastmail.com/'],
    ['mailbox', null, 'https://dav.mailbox.org/'],
    ['radicale', null, 'http://localhost:5232/'],
    ['other', 'https://dav.example.org/dav/', 'https://dav.example.org/dav/'],
  ])('%s: sends the server address, the user name and the password', async (preset, typed, sent) => {
    const { user, provider, server, username, password, form } = await openCaldav('panel');
    await user.selectOptions(provider, preset);
    if (typed) await user.type(server, typed);
    await user.type(username, 'alice');
    await user.type(password, 'a passphrase longer than thirty characters');
    await user.click(within(form).getByRole('button', { name: 'Connect account' }));
    const request = await standIn.next();
    expect(request.url.pathname).toBe('/api/apple/connections');
    expect(request.json).toEqual({
      serverUrl: sent,
      username: 'alice',
      email: 'alice',
      password: 'a passphrase longer than thirty characters',
    });
    request.respond(201, { accountId: 'apple:9', email: 'alice' });
    await waitFor(() => expect(screen.queryByRole('form', { name: 'Connect a CalDAV account' })).toBeNull());
  });

  it.each([
    [
      'http://192.168.1.20:5232/',
      'Enter the calendar server’s address, starting with https:// (or http:// for one on this computer).',
    ],
    [
      'ftp://dav.example.org',
      'Enter the calendar server’s address, starting with https:// (or http:// for one on this computer).',
    ],
    ['', 'Enter your calendar server’s address.'],
  ])('refuses the server %s as the service would, sending nothing and keeping the password', async (typed, shown) => {
    const { user, provider, server, username, password, form } = await openCaldav('sidebar');
    await user.selectOptions(provider, 'other');
    if (typed) await user.type(server, typed);
    await user.type(username, 'alice');
    await user.type(password, 'secret');
    const sent = standIn.server.received.length;
    await user.click(within(form).getByRole('button', { name: 'Connect account' }));
    expect(within(form).getByRole('alert')).toHaveTextContent(shown);
    expect(password).toHaveValue('secret');
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(standIn.server.received).toHaveLength(sent);
  });

  it.each([
    ['the service’s sentence', 'answer', 'dav.example.org didn’t accept that user name and password.'],
    ['a request that cannot be made', 'drop', 'We couldn’t connect to dav.example.org. Try again.'],
  ])('a failure (%s) names the server and wants the password again', async (_case, how, shown) => {
    const { user, provider, server, username, password, form } = await openCaldav('sidebar');
    await user.selectOptions(provider, 'other');
    await user.type(server, 'https://dav.example.org/');
    await user.type(username, 'alice');
    await user.type(password, 'wrong');
    await user.click(within(form).getByRole('button', { name: 'Connect account' }));
    const request = await standIn.next();
    if (how === 'drop') request.drop();
    else request.respond(400, { error: shown });
    expect(await within(form).findByRole('alert')).toHaveTextContent(new RegExp(`^${shown}$`));
    expect(password).toHaveValue('');
    expect(username).toHaveValue('alice');
  });

  it('a connection that finishes after its form went away still reloads the calendar', async () => {
    standIn = await startStandIn(emptyFeed());
    const user = userEvent.setup();
    const { rerenderWith } = await showWorkspace(standIn);
    await screen.findByText(NO_ACCOUNT);
    await user.click(screen.getByRole('button', { name: 'Add CalDAV account' }));
    const form = screen.getByRole('form', { name: 'Connect a CalDAV account' });
    await user.selectOptions(within(form).getByLabelText('Provider'), 'radicale');
    await user.type(within(form).getByLabelText('User name or email'), 'alice');
    await user.type(within(form).getByLabelText('Password'), 'secret');
    await user.click(within(form).getByRole('button', { name: 'Connect account' }));
    const connecting = await standIn.next();

    // Meanwhile another account arrives with a reload, and the sidebar's offer (with the form) goes.
    standIn.feed = makeFeed({ accounts: [{ id: 'apple:1', email: 'ada@icloud.com' }] });
    rerenderWith({ refreshCounter: 1 });
    await waitFor(() => expect(screen.queryByRole('form', { name: 'Connect a CalDAV account' })).toBeNull());
    const feeds = standIn.feedRequests.length;
    connecting.respond(201, { accountId: 'apple:2', email: 'alice' });
    await waitFor(() => expect(standIn.feedRequests.length).toBeGreaterThan(feeds));
  });

  it('Escape closes the dialog and gives the focus back to its button', async () => {
    const { user } = await openCaldav('sidebar');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('form', { name: 'Connect a CalDAV account' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Add CalDAV account' })).toHaveFocus();
  });
});

describe('what this copy can connect', () => {
  it('offers no Google button where the service has no Google client, in the sidebar and the panel', async () => {
    standIn = await startStandIn(emptyFeed());
    standIn.connections = { google: false, accounts: [] };
    const user = userEvent.setup();
    await showWorkspace(standIn);
    await screen.findByText(NO_ACCOUNT);
    await waitFor(() =>
      expect(standIn.server.received.some((request) => request.url.pathname === '/api/connections')).toBe(true),
    );
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(screen.queryByRole('button', { name: 'Connect Google Calendar' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Add Apple Calendar' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Add CalDAV account' })).toBeInTheDocument();

    const panel = await openAccountDialog(user);
    expect(within(panel).queryByRole('button', { name: /Google/ })).toBeNull();
    expect(within(panel).getByRole('button', { name: 'Add CalDAV account' })).toBeInTheDocument();
  });
});

describe('the account rows', () => {
  const details = {
    id: 'apple:2',
    email: 'ada@icloud.com',
    provider: 'caldav',
    server: 'dav.example.org',
    calendars: [
      { id: 'home', name: 'Home', color: '#3366CC' },
      { id: 'club', name: 'Club', color: '' },
    ],
    syncedAt: '2026-10-14T09:55:00Z',
    syncError: '',
    lastSuccessAt: '2026-10-14T09:55:00Z',
  };

  it('show the server, the calendars with their colours and the last sync', async () => {
    standIn = await startStandIn(twoAccounts());
    standIn.connections = { google: true, accounts: [details] };
    const user = userEvent.setup();
    await showWorkspace(standIn);
    const panel = await openAccountDialog(user);
    const calendars = await within(panel).findByRole('list', { name: 'Calendars: ada@icloud.com' });
    const row = calendars.closest('li')! as HTMLElement;
    expect(within(row).getByText('dav.example.org')).toBeInTheDocument();
    expect(
      within(calendars)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual(['Home', 'Club']);
    expect(calendars.querySelector('.connections-calendar-dot')).toHaveStyle({ background: '#3366CC' });
    expect(within(row).getByText('Last synced 5 minutes ago')).toBeInTheDocument();
  });

  it('"Sync now" asks the service, shows the sync’s error and reloads the calendar', async () => {
    standIn = await startStandIn(twoAccounts());
    standIn.connections = { google: true, accounts: [details] };
    const user = userEvent.setup();
    await showWorkspace(standIn);
    const panel = await openAccountDialog(user);
    const sync = await within(panel).findByRole('button', { name: 'Sync ada@icloud.com now' });
    const feedsBefore = standIn.feedRequests.length;
    await user.click(sync);
    const request = await standIn.next();
    expect(request).toMatchObject({ method: 'POST', authorization: `Bearer ${TOKEN}` });
    expect(request.url.pathname).toBe('/api/connections/sync');
    expect(request.json).toEqual({ accountId: 'apple:2' });
    expect(sync).toBeDisabled();
    expect(sync).toHaveTextContent('Syncing…');
    const error = 'We couldn’t update the calendars of ada@icloud.com just now, so they show what was saved earlier.';
    request.respond(200, { ...details, syncedAt: '2026-10-14T10:00:00Z', syncError: error, syncing: false });

    expect(await within(panel).findByText(error)).toBeInTheDocument();
    // The sync just now failed: the row still says when the last one worked.
    expect(within(panel).getByText('Last synced 5 minutes ago')).toBeInTheDocument();
    await waitFor(() => expect(standIn.feedRequests.length).toBeGreaterThan(feedsBefore));
    expect(sync).toBeEnabled();
  });
});

describe('removing an account', () => {
  it('drops the account, its calendars and events at once, and a second press while it runs does nothing', async () => {
    standIn = await startStandIn(twoAccounts());
    const user = userEvent.setup();
    await showWorkspace(standIn);
    await screen.findByRole('group', { name: /^Piano,/ });
    const panel = await openAccountDialog(user);
    const rows = within(panel).getAllByRole('listitem');
    expect(rows.map((row) => row.textContent)).toEqual(['ada@example.comRemove', 'ada@icloud.comRemove']);
    expect(within(rows[1]!).getByText('ada@icloud.com')).toHaveAttribute('title', 'ada@icloud.com');

    // Two presses before the window is drawn again: the second one must not start a removal.
    act(() => {
      within(panel).getByRole('button', { name: 'Remove ada@icloud.com' }).click();
      within(panel).getByRole('button', { name: 'Remove ada@example.com' }).click();
    });
    const removal = await standIn.next();
    expect(removal).toMatchObject({ method: 'DELETE', authorization: `Bearer ${TOKEN}` });
    expect(removal.url.pathname).toBe('/api/google/connections');
    expect(removal.json).toEqual({ accountId: 'apple:2' });

    const first = within(panel).getByRole('button', { name: 'Remove ada@icloud.com' });
    const second = within(panel).getByRole('button', { name: 'Remove ada@example.com' });
    expect(first).toHaveTextContent('Removing…');
    expect(second).toHaveTextContent('Remove');
    expect(second).toBeDisabled();

    standIn.holdFeeds = true;
    removal.respond(200, {});
    await waitFor(() => expect(screen.queryByRole('group', { name: /^Piano,/ })).toBeNull());
    expect(screen.getByRole('group', { name: /^Standup,/ })).toBeInTheDocument();
    expect(
      within(panel)
        .getAllByRole('listitem')
        .map((row) => row.textContent),
    ).toEqual(['ada@example.comRemove']);
    expect(within(panel).getByRole('button', { name: 'Remove ada@example.com' })).toBeEnabled();
    // The reduced feed, which still has an account, is the new snapshot.
    expect(JSON.parse(localStorage.getItem(SNAPSHOT_KEY) ?? '{}').feed.accounts).toEqual([
      { id: 'acc-1', email: 'ada@example.com' },
    ]);
    expect(standIn.server.received.filter((request) => request.method === 'DELETE')).toHaveLength(1);
  });

  it('removing the last account leaves no snapshot, and the reload shows the no-account notice', async () => {
    standIn = await startStandIn(makeFeed());
    const user = userEvent.setup();
    await showWorkspace(standIn);
    await waitFor(() => expect(localStorage.getItem(SNAPSHOT_KEY)).not.toBeNull());
    const panel = await openAccountDialog(user);

    standIn.feed = emptyFeed();
    await user.click(within(panel).getByRole('button', { name: 'Remove ada@example.com' }));
    (await standIn.next()).respond(200, {});
    await waitFor(() => expect(within(panel).queryAllByRole('listitem')).toEqual([]));
    expect(localStorage.getItem(SNAPSHOT_KEY)).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Close account settings' }));
    await waitFor(() => expect(notice()).toBe(NO_ACCOUNT));
    expect(await screen.findByRole('button', { name: 'Connect Google Calendar' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Add Apple Calendar' })).toBeInTheDocument();
    expect(localStorage.getItem(SNAPSHOT_KEY)).toBeNull();
  });

  it.each([
    [
      'refused',
      (request: { respond: (status: number, body: unknown) => void }) => request.respond(500, { error: 'Nope.' }),
    ],
    ['not sent', (request: { drop: () => void }) => request.drop()],
  ] as const)('a removal %s says so, and keeps the account', async (_case, answer) => {
    standIn = await startStandIn(twoAccounts());
    const user = userEvent.setup();
    await showWorkspace(standIn);
    const panel = await openAccountDialog(user);

    await user.click(within(panel).getByRole('button', { name: 'Remove ada@icloud.com' }));
    answer((await standIn.next()) as never);
    await waitFor(() =>
      expect(within(panel).getByRole('status')).toHaveTextContent('Could not remove that account. Try again.'),
    );
    expect(within(panel).getAllByRole('listitem')).toHaveLength(2);
    expect(within(panel).getByRole('button', { name: 'Remove ada@icloud.com' })).toHaveTextContent('Remove');
    expect(within(panel).getByRole('button', { name: 'Remove ada@icloud.com' })).toBeEnabled();
  });
});
