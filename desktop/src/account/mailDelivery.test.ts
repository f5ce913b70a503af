import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startHealthServer, type HealthAnswer, type HealthServer } from '../testing';
import { readMailDelivery } from './mailDelivery';

/** A loopback stand-in for /health, one answer per path prefix; the real service's answer is checked in the browser tests. */
const ANSWERS: Record<string, HealthAnswer> = {
  '/outbox': { status: 200, body: JSON.stringify({ status: 'ok', service: 'plumdial', version: '1', mail: 'outbox' }) },
  '/relay': { status: 200, body: JSON.stringify({ status: 'ok', service: 'plumdial', version: '1', mail: 'relay' }) },
  '/older': { status: 200, body: JSON.stringify({ status: 'ok', service: 'plumdial', version: '0.1' }) },
  '/strange-mail': { status: 200, body: JSON.stringify({ service: 'plumdial', mail: 'pigeon' }) },
  '/someone-else': { status: 200, body: JSON.stringify({ service: 'other', mail: 'outbox' }) },
  '/failing': { status: 500, body: JSON.stringify({ service: 'plumdial', mail: 'outbox' }) },
  '/not-json': { status: 200, body: '<html>plumdial outbox</html>' },
  '/silent': 'silent',
};

describe('where the identity mail goes, read from a loopback stand-in for /health', () => {
  let server: HealthServer;
  let origin: string;

  beforeAll(async () => {
    server = await startHealthServer(ANSWERS);
    origin = server.origin;
  });
  afterAll(() => server.close());

  it.each([
    ['/outbox', 'outbox'],
    ['/relay', 'relay'],
    // A service from before the member, or with a value this page does not know.
    ['/older', 'unknown'],
    ['/strange-mail', 'unknown'],
    // Only Plumdial's own service is believed, and only when it answers well.
    ['/someone-else', 'unknown'],
    ['/failing', 'unknown'],
    ['/not-json', 'unknown'],
    ['/missing', 'unknown'],
  ])('%s → %s', async (prefix, expected) => {
    // A trailing slash on the origin is tolerated, as the build's origins may carry one.
    expect(await readMailDelivery(`${origin}${prefix}/`)).toBe(expected);
    expect(server.asked.at(-1)).toBe(`GET ${prefix}/health`);
  });

  it('gives up on a service that does not answer, and on one that is not there', async () => {
    expect(await readMailDelivery(`${origin}/silent`, undefined, 200)).toBe('unknown');
    // Nothing listens on the discard port.
    expect(await readMailDelivery('http://127.0.0.1:9')).toBe('unknown');
  });
});
