import { describe, expect, it } from 'vitest';
import { offeredProviders } from './signInProviders';

describe('the providers the identity service offers', () => {
  it.each([
    [{ external: { email: true, google: true, apple: true } }, ['google', 'apple']],
    [{ external: { email: true, google: false, apple: true } }, ['apple']],
    [{ external: { email: true, google: false, apple: false } }, []],
    [{ external: { google: 'true' } }, []],
    [{ external: { github: true } }, []],
    [{ disable_signup: false }, []],
    [null, []],
    ['not an object', []],
  ])('%j → %j', (answer, offered) => {
    expect(offeredProviders(answer)).toEqual(offered);
  });
});
