import { describe, expect, it } from 'vitest';
import { readDeepLink } from './deepLinks';

const SCHEME = 'app.plumdial.desktop';

describe('readDeepLink', () => {
  it.each([
    ['app.plumdial.desktop://auth/callback?code=abc', { kind: 'callback', code: 'abc', interrupted: false }],
    ['APP.Plumdial.Desktop://auth/callback?code=abc', { kind: 'callback', code: 'abc', interrupted: false }],
    [
      'app.plumdial.desktop://auth/callback?error=access_denied&error_description=Denied',
      { kind: 'callback', code: null, interrupted: true },
    ],
    [
      'app.plumdial.desktop://auth/callback#error=server_error&error_description=Oops',
      { kind: 'callback', code: null, interrupted: true },
    ],
    [
      'app.plumdial.desktop://auth/callback?code=abc#error_description=late',
      { kind: 'callback', code: 'abc', interrupted: true },
    ],
    ['app.plumdial.desktop://auth/callback?error=access_denied', { kind: 'callback', code: null, interrupted: false }],
    [
      'app.plumdial.desktop://auth/google-connected?status=added',
      { kind: 'google-connected', status: 'added', code: null, flow: null },
    ],
    [
      'app.plumdial.desktop://auth/google-connected',
      { kind: 'google-connected', status: null, code: null, flow: null },
    ],
    [
      'app.plumdial.desktop://auth/google-connected?code=one-time&flow=abc_-',
      { kind: 'google-connected', status: null, code: 'one-time', flow: 'abc_-' },
    ],
    ['app.plumdial.desktop://auth/elsewhere?code=abc', { kind: 'other' }],
    ['app.plumdial.desktop://other/callback?code=abc', { kind: 'other' }],
    ['https://auth/callback?code=abc', { kind: 'other' }],
    ['other.app://auth/callback?code=abc', { kind: 'other' }],
  ])('%s', (url, expected) => {
    expect(readDeepLink(url, SCHEME)).toEqual(expected);
  });

  it('throws for text that is not a URL', () => {
    expect(() => readDeepLink('not a url', SCHEME)).toThrow();
  });
});
