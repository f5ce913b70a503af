import { afterEach, describe, expect, it, vi } from 'vitest';
import { createIdentityClient, type IdentityClient } from './identity';
import { NOT_CONFIGURED_MESSAGE, SESSION_EXPIRED_MESSAGE, createServiceClient } from './serviceClient';
import { storeSession } from './testSession';

const ORIGIN = 'http://127.0.0.1:47821';
// Nothing listens on the discard port, so a stray identity call fails instead of leaving the machine.
const IDENTITY = { identityOrigin: 'http://127.0.0.1:9', publishableKey: 'sb_publishable_test' };

let clients: IdentityClient[] = [];
function signedInClient(token: string): IdentityClient {
  storeSession(token);
  const auth = createIdentityClient(IDENTITY)!;
  clients.push(auth);
  return auth;
}

afterEach(async () => {
  await Promise.all(clients.map((auth) => auth.stopAutoRefresh()));
  clients = [];
});

function recordingFetch(answer: () => Promise<Response> = async () => new Response('{}', { status: 200 })) {
  return vi.fn<typeof fetch>(answer);
}

describe('service client', () => {
  it('sends the bearer token in place of the caller’s, without cookies, to the service origin', async () => {
    const send = recordingFetch();
    const request = createServiceClient({ auth: signedInClient('token-abc'), origin: ORIGIN, fetch: send });
    const signal = new AbortController().signal;
    await request('/api/google/events/details?accountId=a&calendarId=c%40x&eventId=e', {
      method: 'POST',
      headers: { Authorization: 'Bearer forged', 'Content-Type': 'application/json' },
      body: '{"x":1}',
      signal,
    });
    expect(send).toHaveBeenCalledTimes(1);
    const [url, init] = send.mock.calls[0]!;
    expect(url).toBe(`${ORIGIN}/api/google/events/details?accountId=a&calendarId=c%40x&eventId=e`);
    const headers = new Headers(init?.headers);
    expect(headers.get('authorization')).toBe('Bearer token-abc');
    expect(headers.get('content-type')).toBe('application/json');
    expect(init).toMatchObject({ method: 'POST', body: '{"x":1}', credentials: 'omit', signal });
  });

  it('hands back every answer as received, whatever its status', async () => {
    for (const status of [200, 401, 404, 500]) {
      const answer = new Response(JSON.stringify({ error: 'Nope.' }), { status });
      const request = createServiceClient({
        auth: signedInClient('t'),
        origin: ORIGIN,
        fetch: recordingFetch(async () => answer),
      });
      expect(await request('/api/tasks')).toBe(answer);
    }
  });

  it('fails before any traffic when there is no session or no configuration', async () => {
    const send = recordingFetch();
    const signedOut = createIdentityClient(IDENTITY)!;
    clients.push(signedOut);
    await expect(createServiceClient({ auth: signedOut, origin: ORIGIN, fetch: send })('/api/tasks')).rejects.toThrow(
      new Error(SESSION_EXPIRED_MESSAGE),
    );
    await expect(createServiceClient({ auth: null, origin: ORIGIN, fetch: send })('/api/tasks')).rejects.toThrow(
      new Error(NOT_CONFIGURED_MESSAGE),
    );
    expect(send).not.toHaveBeenCalled();
  });

  it('passes a network failure on unchanged and tries only once', async () => {
    const failure = new TypeError('Load failed');
    const send = recordingFetch(async () => {
      throw failure;
    });
    const request = createServiceClient({ auth: signedInClient('t'), origin: ORIGIN, fetch: send });
    await expect(request('/api/tasks')).rejects.toBe(failure);
    expect(send).toHaveBeenCalledTimes(1);
  });
});
