// The "App updates" section of the settings: the running version, the automatic-check switch,
// the status line and the actions.
import { isBusy, statusText, type UpdateController } from './controller';
import { appUpdates, useUpdateState } from './appUpdates';
import { texts } from './texts';
import './updates.css';

const checkedFormat: Intl.DateTimeFormatOptions = {
  month: 'short',
  day: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
};

export function AppUpdatesSection({ controller = appUpdates }: { controller?: UpdateController }) {
  const state = useUpdateState(controller);
  const busy = isBusy(state);
  const canRestart = state.version !== undefined && !state.installedBySystem;
  return (
    <section className="venna-app-updates" aria-labelledby="venna-app-updates-title">
      <h3 id="venna-app-updates-title">{texts.sectionTitle}</h3>
      <div className="venna-update-version">
        <span className="venna-update-version-dot" aria-hidden="true" />
        {texts.product(state.currentVersion)}
      </div>
      <label className="venna-update-switch">
        <span>
          <span>{texts.autoCheck}</span>
          <span className="venna-update-hint"> {texts.autoCheckHint}</span>
        </span>
        <input
          type="checkbox"
          role="switch"
          checked={state.autoCheck}
          aria-checked={state.autoCheck}
          onChange={(event) => controller.setAutoCheck(event.target.checked)}
        />
      </label>
      <p role="status">{statusText(state)}</p>
      <div className="venna-update-actions">
        <button
          type="button"
          disabled={state.status === 'checking' || busy || state.status === 'ready'}
          onClick={() => void controller.check(true)}
        >
          {texts.checkButton}
        </button>
        {canRestart && (
          <button type="button" disabled={busy} onClick={() => controller.requestInstall()}>
            {texts.restartToUpdate}
          </button>
        )}
      </div>
      {state.lastChecked !== undefined && (
        <p className="venna-update-checked">
          {texts.lastChecked} {new Date(state.lastChecked).toLocaleString(undefined, checkedFormat)}
        </p>
      )}
    </section>
  );
}
