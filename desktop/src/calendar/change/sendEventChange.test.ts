import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { SESSION_EXPIRED_MESSAGE } from '../../lib';
import type { GridEvent } from '../feed';
import { DAYLIGHT_GAP_MESSAGE } from '../time';
import { CHANGED_ELSEWHERE, startChangeServer, type ChangeServer } from '../../testing';
import { buildRespondRequest, postJson, sendRespond } from './postJson';
import { createSendEventChange } from './sendEventChange';
import type { ServiceRequest } from '../../lib';
import type { ChangeStep, ChangeableEvent } from './types';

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

function host(request: ServiceRequest = server.request, steps: ChangeStep[] = []) {
  const seen = {
    reloads: 0,
    warning: null as string | null,
    status: null as string | null,
    editor: null as string | null,
  };
  const send = createSendEventChange({
    onStep: (step) => steps.push(step),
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

const bodies = () => server.received.map((request) => request.body as Record<string, unknown>);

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
      body: {
        action: 'update',
        eventId: 'g1',
        start: '2026-10-14T13:00:00.000Z',
        end: '2026-10-14T14:00:00.000Z',
        colorId: '11',
      },
    });
    expect(seen).toEqual({ reloads: 1, warning: 'Guests were not notified.', status: null, editor: null });
  });

  it('clears the warning line when a success answer has none', async () => {
    const { send, seen } = host();
    await expect(send('delete', event)).resolves.toBe(true);
    expect(seen.warning).toBe('');
  });

  it.each([
    {
      name: 'service error text',
      reply: [409, { error: 'This event changed elsewhere.' }],
      status: 'This event changed elsewhere.',
      editor: 'This event changed elsewhere.',
    },
    {
      name: 'failure answer without error',
      reply: [500, { message: 'boom' }],
      status: 'Your calendar could not save this change.',
      editor: 'Your calendar could not save this change.',
    },
    {
      name: 'failure answer that is not JSON',
      reply: [502, '<html>Bad gateway</html>'],
      status: 'Your calendar could not save this change.',
      editor: 'Your calendar could not save this change.',
    },
    {
      name: 'unreadable success answer',
      reply: [200, 'not json'],
      status: 'Your calendar could not save this change.',
      editor: 'Couldn’t save that event.',
    },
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
    expect(seen).toMatchObject({
      status: 'Your calendar could not save this change.',
      editor: 'Couldn’t save that event.',
    });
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

describe('successive changes to one event', () => {
  const versioned = { ...event, etag: '"1"' };

  it('sends a change made before the previous answer with the version that answer named', async () => {
    server.keepVersions({ g1: 1 });
    const steps: ChangeStep[] = [];
    const { send, seen } = host(server.request, steps);
    // Two resizes in a row, neither waiting: both start from the grid's copy.
    const first = send('update', { ...versioned, end: 915 });
    const second = send('update', { ...versioned, end: 930 });
    await expect(Promise.all([first, second])).resolves.toEqual([true, true]);
    expect(bodies().map((body) => [body.etag, body.end])).toEqual([
      ['"1"', '2026-10-14T14:15:00.000Z'],
      ['"2"', '2026-10-14T14:30:00.000Z'],
    ]);
    expect(steps.map((step) => step.after.etag)).toEqual(['"2"', '"3"']);
    expect(seen).toMatchObject({ reloads: 2, status: null });
  });

  it.each([
    { name: 'sent at once', wait: false },
    { name: 'sent after the create was answered', wait: true },
  ])('moves a just-created event by its new id ($name)', async ({ wait }) => {
    server.keepVersions({});
    const { send } = host();
    const created: ChangeableEvent = {
      ...event,
      id: 'local-1',
      etag: undefined,
      source: { ...event.source, eventId: '' },
    };
    const create = send('create', created);
    if (wait) await create;
    // The grid's copy as the editor left it, moved an hour later.
    await expect(send('update', { ...created, start: 900, end: 960 })).resolves.toBe(true);
    await expect(create).resolves.toBe(true);
    expect(bodies()[1]).toMatchObject({ action: 'update', eventId: 'created-1', etag: '"1"', requestId: 'local-1' });
  });

  it('still gets the refusal for a change made elsewhere in between, and shows its sentence', async () => {
    server.keepVersions({ g1: 1 });
    const { send, seen } = host();
    await expect(send('update', { ...versioned, end: 915 })).resolves.toBe(true);
    server.changeElsewhere('g1');
    await expect(send('update', { ...versioned, end: 930 })).resolves.toBe(false);
    expect(bodies()[1]!.etag).toBe('"2"');
    expect(seen).toMatchObject({ reloads: 1, status: CHANGED_ELSEWHERE, editor: CHANGED_ELSEWHERE });
  });

  it('sends the next change after a failed one, as it was', async () => {
    server.reply(500, {});
    server.keepVersions({ g1: 1 });
    const { send } = host();
    const results = await Promise.all([
      send('update', { ...versioned, end: 915 }),
      send('update', { ...versioned, end: 930 }),
    ]);
    expect(results).toEqual([false, true]);
    expect(bodies().map((body) => body.etag)).toEqual(['"1"', '"1"']);
  });

  it('hands the caller every step so far once its change is accepted', async () => {
    server.keepVersions({ g1: 1 });
    const { send } = host();
    const seenSteps: (readonly ChangeStep[])[] = [];
    void send('update', { ...versioned, end: 915 });
    await send('update', { ...versioned, end: 930 }, { onAccepted: (steps) => seenSteps.push(steps) });
    expect(seenSteps).toHaveLength(1);
    expect(seenSteps[0]!.map((step) => step.after.etag)).toEqual(['"2"', '"3"']);
  });
});
