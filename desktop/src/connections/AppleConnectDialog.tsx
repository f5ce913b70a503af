// The Apple Calendar connection: a button that opens a dialog with a small
// form for the Apple Account e-mail and an app-specific password. The
// password never outlives an attempt: it is cleared as soon as the service
// answers, and when the form closes. Other CalDAV servers have a form of
// their own (CaldavConnectDialog), so everything here speaks of iCloud.
import { useId, useState, type FormEvent, type MouseEvent } from 'react';
import { AppleLogo } from '../account';
import './connections.css';
import type { ServiceRequest } from '../lib';
import { MAX_PASSWORD_BYTES } from './caldavForm';
import { ConnectDialog } from './ConnectDialog';
import { useConnectForm } from './useConnectForm';
import { connectApple } from './requests';
import { APPLE_ACCOUNT_URL, CONNECTION_TEXTS as T } from './texts';

export interface AppleConnectDialogProps {
  request: ServiceRequest;
  /** Called after the service accepted the account. */
  onConnected: () => void;
  openExternal?: (url: string) => unknown;
}

export function AppleConnectDialog({ request, onConnected, openExternal }: AppleConnectDialogProps) {
  const [open, setOpen] = useState(false);
  const [email, setEmail] = useState('');
  const ids = useId();
  const form = useConnectForm<HTMLInputElement>(open);
  const { mounted, submittingRef, firstField, trigger, passwordField, password, setPassword } = form;
  const { submitting, error, setError } = form;

  const close = () => {
    setOpen(false);
    setPassword('');
    setError('');
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (submittingRef.current) return;
    // The field takes a pasted password whole; one the service can't keep is
    // refused here, rather than cut without a word.
    if (new TextEncoder().encode(password).length > MAX_PASSWORD_BYTES) {
      setError(T.passwordTooLong);
      return;
    }
    if (await form.attempt((forget) => connectApple(request, { email, password }, forget), T.appleFailed)) {
      // Told even when the form has gone meanwhile (its host closed): the
      // account exists on the service, so the calendar must show it.
      onConnected();
      if (!mounted.current) return;
      setOpen(false);
      setEmail('');
    }
  };

  const openApple = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    // The link has no line of its own to report on: a refused link only means
    // the page did not open, which the user sees.
    Promise.resolve(openExternal?.(APPLE_ACCOUNT_URL)).catch((failure: unknown) => console.error(failure));
  };

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className="apple-connect-trigger"
        aria-haspopup="dialog"
        onClick={() => setOpen(true)}
      >
        <AppleLogo /> {T.appleTrigger}
      </button>
      {open && (
        <ConnectDialog label={T.appleForm} onClose={close} busy={submitting}>
          <form className="apple-connect" aria-label={T.appleForm} onSubmit={(event) => void submit(event)}>
            <div className="apple-connect-heading">
              <h3>{T.appleHeading}</h3>
              <button
                type="button"
                className="apple-connect-close"
                aria-label={T.appleClose}
                disabled={submitting}
                onClick={close}
              >
                ×
              </button>
            </div>
            <p className="apple-connect-intro">{T.appleIntro}</p>
            <label htmlFor={`${ids}-email`}>{T.appleEmail}</label>
            <input
              ref={firstField}
              id={`${ids}-email`}
              type="email"
              autoComplete="username"
              required
              maxLength={254}
              disabled={submitting}
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
            <label htmlFor={`${ids}-password`}>{T.applePassword}</label>
            <input
              ref={passwordField}
              id={`${ids}-password`}
              type="password"
              autoComplete="off"
              placeholder={T.applePasswordPlaceholder}
              required
              spellCheck={false}
              disabled={submitting}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
            <a className="apple-connect-generate" href={APPLE_ACCOUNT_URL} onClick={openApple}>
              {T.appleGenerate}
            </a>
            <p className="apple-connect-small-print">{T.appleSmallPrint}</p>
            <button type="submit" className="apple-connect-submit" disabled={submitting}>
              {submitting ? T.appleSubmitting : T.appleSubmit}
            </button>
            {error && (
              <p className="apple-connect-error" role="alert">
                {error}
              </p>
            )}
          </form>
        </ConnectDialog>
      )}
    </>
  );
}
