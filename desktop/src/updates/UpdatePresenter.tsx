// Drawn beside the root view: the banner that offers an update, and the confirmation dialog.
import { useEffect, useRef } from 'react';
import { isDesktopShell } from '../native';
import { isBusy, startAutomaticChecks, statusText, type UpdateController } from './controller';
import { appUpdates, useUpdateState } from './appUpdates';
import { texts } from './texts';
import './updates.css';

export function UpdatePresenter({ controller = appUpdates }: { controller?: UpdateController }) {
  const state = useUpdateState(controller);
  const busy = isBusy(state);
  const primary = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!state.confirming) return;
    primary.current?.focus();
    // Escape does not close the dialog by itself: it asks, and the controller refuses while busy.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      controller.cancelInstall();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [state.confirming, controller]);
  const version = state.version ?? '';
  const banner = state.version !== undefined && !state.dismissed && !state.confirming && !busy;
  return (
    <>
      {banner && (
        <aside className="venna-update-banner" aria-label={texts.bannerLabel}>
          <strong>{texts.bannerTitle}</strong>
          <span>{texts.product(version)}</span>
          {state.message && <p role="status">{state.message}</p>}
          <div className="venna-update-actions">
            {!state.installedBySystem && (
              <button type="button" onClick={() => controller.requestInstall()}>
                {texts.restartToUpdate}
              </button>
            )}
            <button type="button" className="venna-update-later" onClick={() => controller.dismiss()}>
              {texts.later}
            </button>
          </div>
        </aside>
      )}
      {state.confirming && (
        <div className="venna-update-backdrop">
          <div className="venna-update-dialog" role="dialog" aria-modal="true" aria-labelledby="venna-update-title">
            <p className="venna-update-eyebrow">{texts.eyebrow}</p>
            <h2 id="venna-update-title">{texts.product(version)}</h2>
            {state.notes && <p className="venna-update-notes">{state.notes}</p>}
            <p>{busy ? texts.keepOpen : state.status === 'ready' ? texts.installedRestart : texts.explanation}</p>
            {busy && <progress max={100} value={state.progress ?? undefined} aria-label={texts.progressLabel} />}
            <p role="status">{busy || state.status === 'ready' ? statusText(state) : ''}</p>
            <div className="venna-update-dialog-actions">
              <button type="button" disabled={busy} onClick={() => controller.cancelInstall()}>
                {texts.notNow}
              </button>
              <button
                ref={primary}
                type="button"
                className="venna-update-primary"
                disabled={busy}
                onClick={() => void controller.install()}
              >
                {busy ? texts.updating : state.status === 'ready' ? texts.restartPlumdial : texts.installAndRestart}
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}

/** The presenter plus the automatic checks, which run only inside the desktop shell; leaving the page stops them. */
export function UpdatesRoot({ controller = appUpdates }: { controller?: UpdateController }) {
  useEffect(() => (isDesktopShell() ? startAutomaticChecks(controller) : undefined), [controller]);
  return <UpdatePresenter controller={controller} />;
}
