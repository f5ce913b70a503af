// The import action where the calendar connections are managed: a button that
// opens the system's file chooser for one .ics file, and the import's status.
import { useRef } from 'react';
import { ImportStatus } from './ImportStatus';
import { IMPORT_TEXTS } from './texts';
import type { CalendarImport } from './useCalendarImport';

export function ImportPanel({ importer }: { importer: CalendarImport }) {
  const chooser = useRef<HTMLInputElement>(null);
  return (
    <div className="import-panel">
      <button type="button" className="import-action" onClick={() => chooser.current?.click()}>
        {IMPORT_TEXTS.action}
      </button>
      <input
        ref={chooser}
        type="file"
        accept=".ics,text/calendar"
        hidden
        tabIndex={-1}
        aria-hidden="true"
        onChange={(event) => {
          const file = event.target.files?.[0];
          // Cleared so that choosing the same file again is a new choice.
          event.target.value = '';
          if (file) importer.start(file);
        }}
      />
      <ImportStatus importer={importer} />
    </div>
  );
}
