import { describe, expect, it } from 'vitest';
import { initialRootState, rootReducer, type RootState } from './rootState';

const filledIn: RootState = {
  ...initialRootState,
  checking: false,
  feedback: 'Your passwords don’t match. Give them another look.',
  form: {
    email: 'ada@example.com',
    password: 'hunter22',
    confirmation: 'hunter2',
    termsAgreed: true,
    passwordShown: true,
  },
};

describe('rootReducer', () => {
  it.each(['sign-up', 'recover', 'check-email', 'sign-in'] as const)(
    'switching to %s clears the secrets and the feedback but keeps the address',
    (screen) => {
      const next = rootReducer(filledIn, { type: 'screen', screen });
      expect(next.screen).toBe(screen);
      expect(next.feedback).toBe('');
      expect(next.form).toEqual({
        email: 'ada@example.com',
        password: '',
        confirmation: '',
        termsAgreed: true,
        passwordShown: false,
      });
    },
  );

  it.each([
    ['email', 'grace@example.com'],
    ['password', 'correct horse'],
    ['confirmation', 'correct horse'],
  ] as const)('editing %s clears the feedback', (field, value) => {
    const next = rootReducer(filledIn, { type: 'edit', field, value });
    expect(next.form[field]).toBe(value);
    expect(next.feedback).toBe('');
  });

  it('ticking the consent box clears the feedback too', () => {
    const next = rootReducer(
      { ...filledIn, form: { ...filledIn.form, termsAgreed: false } },
      {
        type: 'edit',
        field: 'termsAgreed',
        value: true,
      },
    );
    expect(next.form.termsAgreed).toBe(true);
    expect(next.feedback).toBe('');
  });

  it('starts on sign-in, checking, with nothing running', () => {
    expect(initialRootState).toMatchObject({ screen: 'sign-in', checking: true, busy: 'none', feedback: '' });
  });

  it('signing in lands on the workspace with the reported address, or a stand-in name', () => {
    const named = rootReducer(
      { ...filledIn, checking: true },
      { type: 'signed-in', userId: 'u1', email: 'ada@example.com' },
    );
    expect(named).toMatchObject({
      screen: 'signed-in',
      checking: false,
      userId: 'u1',
      accountEmail: 'ada@example.com',
    });
    expect(named.form.password).toBe('');
    expect(rootReducer(filledIn, { type: 'signed-in', userId: 'u2', email: '' }).accountEmail).toBe('Your account');
  });

  it('signing out forgets the user and returns to sign-in', () => {
    const signedIn = rootReducer(filledIn, { type: 'signed-in', userId: 'u1', email: 'ada@example.com' });
    expect(rootReducer(signedIn, { type: 'signed-out' })).toMatchObject({
      screen: 'sign-in',
      checking: false,
      userId: '',
      accountEmail: '',
    });
  });

  it('a Google connection callback reloads the calendar whatever its outcome', () => {
    const failed = rootReducer(initialRootState, {
      type: 'google-connected',
      message: 'Google could not connect. Try Add account again.',
    });
    const added = rootReducer(failed, { type: 'google-connected', message: '' });
    expect([failed.refreshCounter, added.refreshCounter]).toEqual([1, 2]);
    expect(added.connectionMessage).toBe('');
  });
});
