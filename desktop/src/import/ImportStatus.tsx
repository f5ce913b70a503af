// Where an import tells its story: the progress of the upload with a way to
// cancel it, then what was imported, what was skipped and why.
import { uploadPercent } from './importAnswer';
import './import.css';
import { IMPORT_TEXTS as T, cancelledText, importedText, importingLabel, skippedHeading } from './texts';
import type { CalendarImport } from './useCalendarImport';

export interface ImportStatusProps {
  importer: CalendarImport;
  /** Extra class for where it sits (the settings dialog or over the calendar). */
  className?: string;
}

export function ImportStatus({ importer, className }: ImportStatusProps) {
  const { state, cancel, dismiss } = importer;
  if (state.phase === 'idle') return null;
  const classes = `import-status${className ? ` ${className}` : ''}`;

  if (state.phase === 'uploading') {
    const percent = uploadPercent(state.sent, state.total);
    return (
      <section className={classes} aria-label={T.region}>
        <p className="import-status-title" role="status">
          {importingLabel(state.name)}…
        </p>
        <div className="import-progress-row">
          <div
            className="import-progress"
            role="progressbar"
            aria-label={importingLabel(state.name)}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
          >
            <div className="import-progress-fill" style={{ width: `${percent}%` }} />
          </div>
          <span className="import-progress-percent">{percent}%</span>
        </div>
        <button type="button" className="import-cancel" onClick={cancel}>
          {T.cancel}
        </button>
      </section>
    );
  }

  return (
    <section className={classes} aria-label={T.region}>
      {state.phase === 'failed' ? (
        <p className="import-status-title is-error" role="alert">
          {state.message}
        </p>
      ) : (
        <div role="status">
          <p className="import-status-title">
            {state.phase === 'done' ? importedText(state.imported, state.name) : cancelledText(state.name)}
          </p>
          {state.phase === 'done' && state.skipped.length > 0 && (
            <>
              <p className="import-status-heading">{skippedHeading(state.skipped.length)}</p>
              <ul className="import-status-list">
                {state.skipped.map((sentence, index) => (
                  <li key={index}>{sentence}</li>
                ))}
              </ul>
            </>
          )}
          {state.phase === 'done' && state.notes.length > 0 && (
            <>
              <p className="import-status-heading">{T.notesHeading}</p>
              <ul className="import-status-list">
                {state.notes.map((sentence, index) => (
                  <li key={index}>{sentence}</li>
                ))}
              </ul>
            </>
          )}
        </div>
      )}
      <button type="button" className="import-dismiss" onClick={dismiss}>
        {T.dismiss}
      </button>
    </section>
  );
}
