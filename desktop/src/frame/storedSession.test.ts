import { describe, expect, it } from 'vitest';
import { AUTH_STORAGE_KEY } from '../account';
import { launchState, readStoredUser } from './storedSession';

function storage(value: string | null, throws = false): Pick<Storage, 'getItem'> {
  return {
    getItem: (key) => {
      if (throws) throw new Error('refused');
      return key === AUTH_STORAGE_KEY ? value : null;
    },
  };
}

const session = (fields: Record<string, unknown>) =>
  JSON.stringify({
    access_token: 'a',
    refresh_token: 'r',
    expires_at: 1,
    user: { id: 'u1', email: 'ann@example.com' },
    ...fields,
  });

describe('the session stored for the next launch', () => {
  const cases: [string, Pick<Storage, 'getItem'> | undefined, { id: string; email: string } | null][] = [
    ['a stored session', storage(session({})), { id: 'u1', email: 'ann@example.com' }],
    ['a user without an address', storage(session({ user: { id: 'u1' } })), { id: 'u1', email: '' }],
    ['nothing stored', storage(null), null],
    ['no storage', undefined, null],
    ['refused storage', storage(session({}), true), null],
    ['damaged text', storage('{"user":'), null],
    ['not an object', storage('"u1"'), null],
    ['no user', storage(session({ user: null })), null],
    ['a user without an id', storage(session({ user: { email: 'ann@example.com' } })), null],
    ['no refresh token', storage(session({ refresh_token: '' })), null],
  ];
  it.each(cases)('%s', (_name, store, expected) => {
    expect(readStoredUser(store)).toEqual(expected);
  });

  it('starts a launch signed in as the stored user, else checking', () => {
    const signedIn = launchState({ id: 'u1', email: 'ann@example.com' });
    expect(signedIn).toMatchObject({
      screen: 'signed-in',
      checking: false,
      userId: 'u1',
      accountEmail: 'ann@example.com',
    });
    expect(launchState(null)).toMatchObject({ screen: 'sign-in', checking: true, userId: '' });
  });
});
