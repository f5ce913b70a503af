import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { SESSION_EXPIRED_MESSAGE } from '../../frame/serviceClient';
import type { GridEvent } from '../feed';
import { DAYLIGHT_GAP_MESSAGE } from '../time';
import { startChangeServer, type ChangeServer } from './changeTestServer';
import { buildRespondRequest, postJson, sendRespond } from './postJson';
import { createSendEventChange } from './sendEventChange';
import type { ServiceRequest } from '../../frame/serviceClient';

const event: GridEvent = {
  id: 'e1',
  title: 'Standup',
  accountId: 'acc-1',
  calendarId: 'cal-1',
  googleEventId: 'g1',
  calendarName: 'Work',
  date: '2026-10-14',
  start: 840,
  end: 900,
  timeZone: 'Europe/Lisbon',
  color: 'coral',
  source: { accountId: 'acc-1', calendarId: 'cal-1', eventId: 'g1' },
};

let server: ChangeServer;
beforeEach(async () => {
  server = await startChangeServer();
});
afterEach(async () => {
  await server.close();
});

function host(request: ServiceRequest = server.request) {
  const seen = { reloads: 0, warning: null as string | null, status: null as string | null, editor: null as string | null };
  const send = createSendEventChange({
    request,
    afterSuccess: () => {
      seen.reloads += 1;
    },
    setWarning: (text) => {
      seen.warning = text;
    },
    setStatus: (text) => {
      seen.status = text;
    },
    setEditorError: (text) => {
      seen.editor = text;
    },
    deviceZone: () => 'UTC',
  });
  return { send, seen };
}

describe('sendEventChange', () => {
  it('posts the JSON request and, on success, shows the warning and reloads', async () => {
    server.reply(200, { warning: 'Guests were not notified.' });
    const { send, seen } = host();
    await expect(send('update', event)).resolves.toBe(true);
    expect(server.received).toHaveLength(1);
    expect(server.received[0]).toMatchObject({
      method: 'POST',
      path: '/api/google/events/change',
      contentType: 'application/json',
      body: { action: 'update', eventId: 'g1', start: '2026-10-14T13:00:00.000Z', end: '2026-10-14T14:00:00.000Z', colorId: '11' },
    });
    expect(seen).toEqual({ reloads: 1, warning: 'Guests were not notified.', status: null, editor: null });
  });

  it('clears the warning line when a success answer has none', async () => {
    const { send, seen } = host();
    await expect(send('delete', event)).resolves.toBe(true);
    expect(seen.warning).toBe('');
  });

  it.each([
    { name: 'service error text', reply: [409, { error: 'This event changed elsewhere.' }], status: 'This event changed elsewhere.', editor: 'This event changed elsewhere.' },
    { name: 'failure answer without error', reply: [500, { message: 'boom' }], status: 'Your calendar could not save this change.', editor: 'Your calendar could not save this change.' },
    { name: 'failure answer that is not JSON', reply: [502, '<html>Bad gateway</html>'], status: 'Your calendar could not save this change.', editor: 'Your calendar could not save this change.' },
    { name: 'unreadable success answer', reply: [200, 'not json'], status: 'Your calendar could not save this change.', editor: 'Couldn’t save that event.' },
  ])('$name', async ({ reply, status, editor }) => {
    server.reply(reply[0] as number, reply[1]);
    const { send, seen } = host();
    await expect(send('update', event)).resolves.toBe(false);
    expect(seen).toEqual({ reloads: 0, warning: null, status, editor });
  });

  it('refuses a wall time in a daylight-saving gap without sending anything', async () => {
    const { send, seen } = host();
    const gap = { ...event, date: '2026-03-29', start: 150, end: 210, timeZone: 'Europe/Berlin' };
    await expect(send('update', gap)).resolves.toBe(false);
    expect(server.received).toHaveLength(0);
    expect(seen.status).toBe(DAYLIGHT_GAP_MESSAGE);
    expect(seen.editor).toBe(DAYLIGHT_GAP_MESSAGE);
  });

  it('shows the platform message for a connection torn down without an answer', async () => {
    server.dropNext();
    let platformMessage = '';
    const { send, seen } = host(async (path, init) => {
      try {
        return await server.request(path, init);
      } catch (failure) {
        platformMessage = (failure as Error).message;
        throw failure;
      }
    });
    await expect(send('update', event)).resolves.toBe(false);
    expect(platformMessage).not.toBe('');
    expect(seen).toMatchObject({ reloads: 0, status: platformMessage, editor: platformMessage });
  });

  it('shows the expired-session sentence raised by the service client', async () => {
    const { send, seen } = host(() => Promise.reject(new Error(SESSION_EXPIRED_MESSAGE)));
    await expect(send('create', event)).resolves.toBe(false);
    expect(seen).toMatchObject({ status: SESSION_EXPIRED_MESSAGE, editor: SESSION_EXPIRED_MESSAGE });
  });

  it('falls back to its own sentences for a failure without text', async () => {
    const { send, seen } = host(() => Promise.reject(new Error('')));
    await expect(send('update', event)).resolves.toBe(false);
    expect(seen).toMatchObject({ status: 'Your calendar could not save this change.', editor: 'Couldn’t save that event.' });
  });
});

describe('invitation answers', () => {
  it('send only the respond members', async () => {
    server.reply(200, {});
    const result = await sendRespond(server.request, { ...event, etag: '"7"' }, 'tentative');
    expect(result.ok).toBe(true);
    expect(server.received[0]!.body).toStrictEqual({
      action: 'respond',
      accountId: 'acc-1',
      calendarId: 'cal-1',
      eventId: 'g1',
      responseStatus: 'tentative',
      etag: '"7"',
    });
    expect(buildRespondRequest(event, 'declined')).not.toHaveProperty('etag');
  });

  it.each([
    { reply: [403, { error: 'Only guests can answer.' }], error: 'Only guests can answer.' },
    { reply: [500, 'oops'], error: 'Couldn’t finish that. Try again.' },
  ])('fail with $error', async ({ reply, error }) => {
    server.reply(reply[0] as number, reply[1]);
    expect(await postJson(server.request, '/api/google/events/change', {})).toEqual({ ok: false, error });
  });
});
