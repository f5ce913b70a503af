import { afterEach, describe, expect, it, vi } from 'vitest';
import { createIdentityClient, type IdentityClient } from '../account';
import { startServiceServer } from '../testing';
import {
  NOT_CONFIGURED_MESSAGE,
  SESSION_EXPIRED_MESSAGE,
  UPLOAD_NETWORK_FAILURE,
  createServiceClient,
  createServiceUpload,
} from './serviceClient';
import { storeSession } from '../testing';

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

describe('service upload', () => {
  const file = () => new File(['BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n'], 'plans.ics', { type: 'text/calendar' });

  it('sends the bytes with the bearer token, to the service origin, and hands back status and text', async () => {
    const server = await startServiceServer();
    try {
      const upload = createServiceUpload({ auth: signedInClient('token-up'), origin: server.origin });
      const answer = upload('/api/calendars/import?name=plans%20(1).ics', {
        body: file(),
        contentType: 'text/calendar',
      });
      const request = await server.nextRequest();
      expect(request).toMatchObject({
        method: 'POST',
        authorization: 'Bearer token-up',
        contentType: 'text/calendar',
        text: 'BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n',
      });
      expect(request.url.searchParams.get('name')).toBe('plans (1).ics');
      request.respond(413, { error: 'That file is too large.' });
      expect(await answer).toEqual({ status: 413, text: '{"error":"That file is too large."}' });
    } finally {
      await server.close();
    }
  });

  it('fails with its own sentence when the connection is lost, and with an AbortError when cancelled', async () => {
    const server = await startServiceServer();
    try {
      const upload = createServiceUpload({ auth: signedInClient('t'), origin: server.origin });
      const lost = upload('/api/calendars/import?name=a.ics', { body: file(), contentType: 'text/calendar' });
      (await server.nextRequest()).drop();
      await expect(lost).rejects.toThrow(new TypeError(UPLOAD_NETWORK_FAILURE));

      const controller = new AbortController();
      const cancelled = upload('/api/calendars/import?name=b.ics', {
        body: file(),
        contentType: 'text/calendar',
        signal: controller.signal,
      });
      const request = await server.nextRequest();
      controller.abort();
      await expect(cancelled).rejects.toMatchObject({ name: 'AbortError' });
      await vi.waitFor(() => expect(request.open).toBe(false));
    } finally {
      await server.close();
    }
  });

  it('sends nothing without a session or configuration', async () => {
    const createRequest = vi.fn(() => new XMLHttpRequest());
    const signedOut = createIdentityClient(IDENTITY)!;
    clients.push(signedOut);
    const body = { body: file(), contentType: 'text/calendar' };
    await expect(
      createServiceUpload({ auth: signedOut, origin: ORIGIN, createRequest })('/api/x', body),
    ).rejects.toThrow(new Error(SESSION_EXPIRED_MESSAGE));
    await expect(createServiceUpload({ auth: null, origin: ORIGIN, createRequest })('/api/x', body)).rejects.toThrow(
      new Error(NOT_CONFIGURED_MESSAGE),
    );
    expect(createRequest).not.toHaveBeenCalled();
  });

  it('reports each step of the upload (mock request object: the test page sends a body in one step)', async () => {
    // Stands in for the web view's XMLHttpRequest, which reports progress
    // while a large body leaves; only the parts the upload touches.
    class SteppedRequest extends EventTarget {
      readonly upload = new EventTarget();
      status = 0;
      responseText = '';
      withCredentials = true;
      headers: Record<string, string> = {};
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      onabort: (() => void) | null = null;
      open() {}
      setRequestHeader(name: string, value: string) {
        this.headers[name] = value;
      }
      abort() {}
      send(body: Blob) {
        for (const loaded of [0, 4096, 8192, body.size]) {
          this.upload.dispatchEvent(
            Object.assign(new Event('progress'), { loaded, total: body.size, lengthComputable: true }),
          );
        }
        this.status = 200;
        this.responseText = '{"imported":0}';
        this.onload?.();
      }
    }
    const made: SteppedRequest[] = [];
    const upload = createServiceUpload({
      auth: signedInClient('t'),
      origin: ORIGIN,
      createRequest: () => {
        made.push(new SteppedRequest());
        return made.at(-1) as unknown as XMLHttpRequest;
      },
    });
    const steps: [number, number][] = [];
    const body = new Blob([new Uint8Array(10_000)]);
    await upload('/api/calendars/import?name=big.ics', {
      body,
      contentType: 'text/calendar',
      onProgress: (sent, total) => steps.push([sent, total]),
    });
    expect(steps).toEqual([
      [0, 10_000],
      [4096, 10_000],
      [8192, 10_000],
      [10_000, 10_000],
    ]);
    expect(made[0]).toMatchObject({
      withCredentials: false,
      headers: { Authorization: 'Bearer t', 'Content-Type': 'text/calendar' },
    });
  });
});
