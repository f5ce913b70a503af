import { describe, expect, it } from 'vitest';

import { makeConfig, type AppConfig } from './config';

const built: AppConfig = {
  productName: 'Plumdial',
  version: '1.0.0',
  identifier: 'app.plumdial.desktop',
  description: 'Plumdial for Linux',
  serviceOrigin: 'http://127.0.0.1:47821/',
  identityOrigin: 'http://127.0.0.1:47821',
  publishableKey: 'key',
};

describe('origins the shell hands over', () => {
  it.each([
    ['nothing from the shell', undefined, 'http://127.0.0.1:47821', 'http://127.0.0.1:47821'],
    [
      'its own service on another port',
      { service: 'http://127.0.0.1:47822', identity: 'http://127.0.0.1:47822' },
      'http://127.0.0.1:47822',
      'http://127.0.0.1:47822',
    ],
    [
      'a separate identity service kept',
      { service: 'http://127.0.0.1:47823', identity: 'https://id.example.com:8443' },
      'http://127.0.0.1:47823',
      'https://id.example.com:8443',
    ],
    [
      'a path is cut to the origin',
      { service: 'http://127.0.0.1:47822/x/' },
      'http://127.0.0.1:47822',
      'http://127.0.0.1:47821',
    ],
    ['a script URL is ignored', { service: 'javascript:alert(1)' }, 'http://127.0.0.1:47821', 'http://127.0.0.1:47821'],
    [
      'another scheme is ignored',
      { service: 'ftp://127.0.0.1:21' },
      'http://127.0.0.1:47821',
      'http://127.0.0.1:47821',
    ],
    ['a number is ignored', { service: 47822, identity: null }, 'http://127.0.0.1:47821', 'http://127.0.0.1:47821'],
    ['an empty text is ignored', { service: '', identity: '' }, 'http://127.0.0.1:47821', 'http://127.0.0.1:47821'],
  ])('%s', (_name, runtime, service, identity) => {
    const config = makeConfig(built, runtime);
    expect(config.serviceOrigin).toBe(service);
    expect(config.identityOrigin).toBe(identity);
    expect(config.publishableKey).toBe('key');
    expect(Object.isFrozen(config)).toBe(true);
  });
});
