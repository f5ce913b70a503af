import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startChangeServer, type ChangeServer } from '../../testing';
import { loadEventDetails } from './details';

const source = { accountId: 'acc 1', calendarId: 'work@example.com', eventId: 'g/1' };

let server: ChangeServer;
beforeEach(async () => {
  server = await startChangeServer();
});
afterEach(async () => {
  await server.close();
});

describe('loadEventDetails', () => {
  it('asks with the three ids in order, encoded, and gives the answer', async () => {
    server.reply(200, { features: { location: 'Room 4' }, etag: '"2"' });
    const result = await loadEventDetails(server.request, source, new AbortController().signal);
    expect(server.received[0]).toMatchObject({
      method: 'GET',
      path: '/api/google/events/details?accountId=acc+1&calendarId=work%40example.com&eventId=g%2F1',
    });
    expect(result).toEqual({ ok: true, answer: { features: { location: 'Room 4' }, etag: '"2"' } });
  });

  it.each([
    {
      name: 'an answer with an error',
      reply: [404, { error: 'That event was deleted.' }],
      error: 'That event was deleted.',
    },
    { name: 'a failed answer without one', reply: [500, {}], error: 'Couldn’t load event details.' },
    { name: 'a failed answer that is not JSON', reply: [502, 'gateway'], error: 'Couldn’t load event details.' },
  ])('$name', async ({ reply, error }) => {
    server.reply(reply[0] as number, reply[1]);
    expect(await loadEventDetails(server.request, source, new AbortController().signal)).toEqual({ ok: false, error });
  });

  it('gives the failure’s own text for a success answer that is not JSON and for a lost connection', async () => {
    server.reply(200, 'not json');
    const unreadable = await loadEventDetails(server.request, source, new AbortController().signal);
    expect(unreadable.ok).toBe(false);
    expect(unreadable.ok ? '' : unreadable.error).toMatch(/JSON/);

    server.dropNext();
    const lost = await loadEventDetails(server.request, source, new AbortController().signal);
    expect(lost).toEqual({ ok: false, error: expect.any(String) });
    expect(lost.ok ? '' : lost.error).not.toBe('');
  });

  it('falls back to its own sentence for a failure without text, and rejects once aborted', async () => {
    expect(await loadEventDetails(() => Promise.reject(new Error('')), source, new AbortController().signal)).toEqual({
      ok: false,
      error: 'Couldn’t load details.',
    });
    const controller = new AbortController();
    const pending = loadEventDetails(server.request, source, controller.signal);
    controller.abort();
    await expect(pending).rejects.toThrow();
  });
});
