// The e-mail form of the sign-in, sign-up and recover screens.
import { useId, type FormEvent } from 'react';
import { SUBMIT_LABELS, TEXTS } from './accountTexts';
import type { Busy, EditableField, FormFields } from './rootState';

export type FormScreen = 'sign-in' | 'sign-up' | 'recover';

export interface AccountFormProps {
  screen: FormScreen;
  form: FormFields;
  busy: Busy;
  configured: boolean;
  onEdit: (field: EditableField, value: string | boolean) => void;
  onTogglePassword: () => void;
  onSubmit: () => void;
  onScreen: (screen: 'sign-in' | 'recover') => void;
  onOpenSite: (path: string) => void;
}

export function AccountForm(props: AccountFormProps) {
  const { screen, form, busy, configured, onEdit } = props;
  const ids = useId();
  const withPassword = screen !== 'recover';
  const signingUp = screen === 'sign-up';
  const passwordType = form.passwordShown ? 'text' : 'password';

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    props.onSubmit();
  };

  return (
    <form className="account-form" aria-busy={busy === 'email'} onSubmit={submit}>
      <div className="account-field">
        <label htmlFor={`${ids}-email`}>{TEXTS.emailLabel}</label>
        <input
          id={`${ids}-email`}
          name="email"
          type="email"
          required
          maxLength={254}
          autoComplete={withPassword ? 'username' : 'email'}
          autoCapitalize="none"
          spellCheck={false}
          placeholder={TEXTS.emailPlaceholder}
          value={form.email}
          onChange={(event) => onEdit('email', event.target.value)}
        />
      </div>

      {withPassword && (
        <div className="account-field">
          <div className="account-label-row">
            <label htmlFor={`${ids}-password`}>{TEXTS.passwordLabel}</label>
            {screen === 'sign-in' && (
              <button type="button" className="account-link" onClick={() => props.onScreen('recover')}>
                {TEXTS.forgotPassword}
              </button>
            )}
          </div>
          <div className="account-password">
            <input
              id={`${ids}-password`}
              name="password"
              type={passwordType}
              required
              minLength={signingUp ? 8 : undefined}
              maxLength={128}
              autoComplete={signingUp ? 'new-password' : 'current-password'}
              aria-describedby={signingUp ? `${ids}-hint` : undefined}
              value={form.password}
              onChange={(event) => onEdit('password', event.target.value)}
            />
            <button
              type="button"
              className="account-reveal"
              aria-label={form.passwordShown ? TEXTS.hidePassword : TEXTS.showPassword}
              aria-pressed={form.passwordShown}
              onClick={props.onTogglePassword}
            >
              {form.passwordShown ? TEXTS.hide : TEXTS.show}
            </button>
          </div>
          {signingUp && (
            <p id={`${ids}-hint`} className="account-hint">
              {TEXTS.passwordHint}
            </p>
          )}
        </div>
      )}

      {signingUp && (
        <>
          <div className="account-field">
            <label htmlFor={`${ids}-confirm`}>{TEXTS.confirmLabel}</label>
            <input
              id={`${ids}-confirm`}
              name="confirmation"
              type={passwordType}
              required
              minLength={8}
              maxLength={128}
              autoComplete="new-password"
              value={form.confirmation}
              onChange={(event) => onEdit('confirmation', event.target.value)}
            />
          </div>
          <div className="account-consent">
            <input
              id={`${ids}-terms`}
              name="terms"
              type="checkbox"
              required
              checked={form.termsAgreed}
              onChange={(event) => onEdit('termsAgreed', event.target.checked)}
            />
            {/* The link buttons sit inside the label: a press on them opens the page
                and, being interactive content, does not tick the box. */}
            <label htmlFor={`${ids}-terms`}>
              {TEXTS.consentStart}{' '}
              <button type="button" className="account-link" onClick={() => props.onOpenSite('/terms')}>
                {TEXTS.terms}
              </button>{' '}
              {TEXTS.consentMiddle}{' '}
              <button type="button" className="account-link" onClick={() => props.onOpenSite('/privacy')}>
                {TEXTS.privacy}
              </button>
              .
            </label>
          </div>
        </>
      )}

      <button type="submit" className="account-submit" disabled={busy !== 'none' || !configured}>
        {busy === 'email' ? TEXTS.working : SUBMIT_LABELS[screen]}
      </button>
    </form>
  );
}
