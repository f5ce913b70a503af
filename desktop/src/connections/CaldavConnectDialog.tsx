// A calendar account on any CalDAV server (Nextcloud, Fastmail, mailbox.org,
// Radicale, …): a button that opens a dialog with the server, the login and
// the password. Every sentence here names the server the user chose. As in
// the Apple form, the password leaves the form as soon as the service
// answers, and when the form closes.
import { useId, useState, type FormEvent } from 'react';
import './connections.css';
import type { ServiceRequest } from '../lib';
import { CALDAV_PRESETS, caldavFormProblem, presetById, serverName, serverUrlFor, type PresetId } from './caldavForm';
import { ConnectDialog } from './ConnectDialog';
import { useConnectForm } from './useConnectForm';
import { connectCaldav } from './requests';
import { CONNECTION_TEXTS as T, caldavFailed } from './texts';

export interface CaldavConnectDialogProps {
  request: ServiceRequest;
  /** Called after the service accepted the account, also when the form has gone meanwhile. */
  onConnected: () => void;
}

export function CaldavConnectDialog({ request, onConnected }: CaldavConnectDialogProps) {
  const [open, setOpen] = useState(false);
  const [presetId, setPresetId] = useState<PresetId>('nextcloud');
  const [server, setServer] = useState('');
  const [username, setUsername] = useState('');
  const ids = useId();
  const form = useConnectForm<HTMLSelectElement>(open);
  const { mounted, submittingRef, firstField, trigger, passwordField, password, setPassword } = form;
  const { submitting, error, setError } = form;

  const preset = presetById(presetId);
  const choosePreset = (id: PresetId) => {
    // A fixed address follows the choice unless the user typed one of their own.
    const own = server.trim() !== '' && !CALDAV_PRESETS.some((known) => known.server === server);
    setPresetId(id);
    if (!own) setServer(presetById(id).server);
    setError('');
  };

  const close = () => {
    setOpen(false);
    setPassword('');
    setError('');
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (submittingRef.current) return;
    const problem = caldavFormProblem({ server, username, password }, preset);
    if (problem) {
      // Nothing was sent, so the password stays for the corrected attempt.
      setError(problem);
      return;
    }
    const serverUrl = serverUrlFor(server, preset)!;
    const sent = await form.attempt(
      (forget) => connectCaldav(request, { serverUrl, username: username.trim(), password }, forget),
      caldavFailed(serverName(serverUrl)),
    );
    if (sent) {
      onConnected();
      if (!mounted.current) return;
      setOpen(false);
      setUsername('');
      setServer('');
    }
  };

  return (
    <>
      <button
        ref={trigger}
        type="button"
        className="apple-connect-trigger caldav-connect-trigger"
        aria-haspopup="dialog"
        onClick={() => setOpen(true)}
      >
        <span aria-hidden="true">+</span> {T.caldavTrigger}
      </button>
      {open && (
        <ConnectDialog label={T.caldavForm} onClose={close} busy={submitting}>
          <form
            className="apple-connect caldav-connect"
            aria-label={T.caldavForm}
            noValidate
            onSubmit={(event) => void submit(event)}
          >
            <div className="apple-connect-heading">
              <h3>{T.caldavHeading}</h3>
              <button
                type="button"
                className="apple-connect-close"
                aria-label={T.caldavClose}
                disabled={submitting}
                onClick={close}
              >
                ×
              </button>
            </div>
            <p className="apple-connect-intro">{T.caldavIntro}</p>
            <label htmlFor={`${ids}-preset`}>{T.caldavProvider}</label>
            <select
              ref={firstField}
              id={`${ids}-preset`}
              disabled={submitting}
              value={presetId}
              onChange={(event) => choosePreset(event.target.value as PresetId)}
            >
              {CALDAV_PRESETS.map((known) => (
                <option key={known.id} value={known.id}>
                  {known.name}
                </option>
              ))}
            </select>
            <label htmlFor={`${ids}-server`}>{T.serverLabel}</label>
            <input
              id={`${ids}-server`}
              // Text, not "url": an address without https:// is fine here, and
              // our own check says what is wrong where the browser's would not.
              type="text"
              inputMode="url"
              autoComplete="url"
              autoCapitalize="none"
              spellCheck={false}
              required
              placeholder={preset.placeholder}
              aria-describedby={`${ids}-server-hint`}
              disabled={submitting}
              value={server}
              onChange={(event) => setServer(event.target.value)}
            />
            <p id={`${ids}-server-hint`} className="apple-connect-hint">
              {T.httpHint}
            </p>
            <label htmlFor={`${ids}-username`}>{T.usernameLabel}</label>
            <input
              id={`${ids}-username`}
              // A user name ("alice") as much as an address.
              type="text"
              autoComplete="username"
              autoCapitalize="none"
              spellCheck={false}
              required
              aria-describedby={`${ids}-login-hint`}
              disabled={submitting}
              value={username}
              onChange={(event) => setUsername(event.target.value)}
            />
            <p id={`${ids}-login-hint`} className="apple-connect-hint">
              {preset.hint}
            </p>
            <label htmlFor={`${ids}-password`}>{T.passwordLabel}</label>
            <input
              ref={passwordField}
              id={`${ids}-password`}
              // No length cap: a pasted password is taken whole, and one
              // longer than the service keeps is refused with a sentence.
              type="password"
              autoComplete="current-password"
              required
              spellCheck={false}
              disabled={submitting}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
            <div className="caldav-connect-actions">
              <button type="button" className="caldav-connect-cancel" disabled={submitting} onClick={close}>
                {T.cancel}
              </button>
              <button type="submit" className="apple-connect-submit" disabled={submitting}>
                {submitting ? T.caldavSubmitting : T.caldavSubmit}
              </button>
            </div>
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
