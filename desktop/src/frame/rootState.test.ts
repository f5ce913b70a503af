import { describe, expect, it } from 'vitest';
import { initialRootState, rootReducer, type RootState } from './rootState';

const filledIn: RootState = {
  ...initialRootState,
  checking: false,
  feedback: 'Your passwords don’t match. Give them another look.',
  form: { email: 'ada@example.com', password: 'hunter22', confirmation: 'hunter2', termsAgreed: true, passwordShown: true },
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
    const next = rootReducer({ ...filledIn, form: { ...filledIn.form, termsAgreed: false } }, {
      type: 'edit',
      field: 'termsAgreed',
      value: true,
    });
    expect(next.form.termsAgreed).toBe(true);
    expect(next.feedback).toBe('');
  });

  it('starts on sign-in, checking, with nothing running', () => {
    expect(initialRootState).toMatchObject({ screen: 'sign-in', checking: true, busy: 'none', feedback: '' });
  });
});
