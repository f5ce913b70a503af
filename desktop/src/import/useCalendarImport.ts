// One calendar file import at a time: the file's bytes go to the service with
// upload progress, and the outcome stays on screen until the user dismisses it
// or starts another. The calendar reloads when events were added.
import { useCallback, useEffect, useRef, useState } from 'react';
import { NOT_CONFIGURED_MESSAGE, SESSION_EXPIRED_MESSAGE, UPLOAD_NETWORK_FAILURE, type ServiceUpload } from '../lib';
import { importPath, isCalendarFile, readImportAnswer } from './importAnswer';
import { IMPORT_TEXTS, notCalendarText } from './texts';

export type ImportState =
  | { phase: 'idle' }
  | { phase: 'uploading'; name: string; sent: number; total: number }
  | { phase: 'done'; name: string; imported: number; skipped: string[]; notes: string[] }
  | { phase: 'cancelled'; name: string }
  /** Refused before sending, or failed: one sentence for the user. */
  | { phase: 'failed'; message: string };

export interface CalendarImport {
  state: ImportState;
  /** Imports one file; ignored while another import runs. */
  start: (file: File) => void;
  /** Files the user dropped onto the window. */
  dropped: (files: readonly File[]) => void;
  cancel: () => void;
  dismiss: () => void;
}

export interface CalendarImportDeps {
  upload: ServiceUpload | undefined;
  /** The service may have added events: the calendar forgets what it had and loads again. */
  onImported: () => void;
}

const IDLE: ImportState = { phase: 'idle' };

function failureSentence(error: unknown): string {
  const message = error instanceof Error ? error.message : '';
  if (message === UPLOAD_NETWORK_FAILURE) return IMPORT_TEXTS.unreachable;
  // The client's own sentences (signed out, not configured) are the user's words already.
  if (message === SESSION_EXPIRED_MESSAGE || message === NOT_CONFIGURED_MESSAGE) return message;
  return IMPORT_TEXTS.failed;
}

export function useCalendarImport({ upload, onImported }: CalendarImportDeps): CalendarImport {
  const [state, setState] = useState<ImportState>(IDLE);
  const running = useRef<AbortController | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      running.current?.abort();
    };
  }, []);
  const show = useCallback((next: ImportState) => {
    if (mounted.current) setState(next);
  }, []);

  const start = useCallback(
    (file: File) => {
      if (!upload || running.current) return;
      if (!isCalendarFile(file)) {
        show({ phase: 'failed', message: notCalendarText(file.name) });
        return;
      }
      const controller = new AbortController();
      running.current = controller;
      let sentAll = false;
      show({ phase: 'uploading', name: file.name, sent: 0, total: file.size });
      void (async () => {
        try {
          const answer = await upload(importPath(file.name), {
            body: file,
            contentType: 'text/calendar',
            signal: controller.signal,
            onProgress: (sent, total) => {
              sentAll = sent >= total;
              if (!controller.signal.aborted) show({ phase: 'uploading', name: file.name, sent, total });
            },
          });
          const outcome = readImportAnswer(answer.status, answer.text);
          if (outcome.ok) {
            show({ phase: 'done', name: file.name, ...outcome });
            if (outcome.imported > 0) onImported();
          } else {
            show({ phase: 'failed', message: outcome.message });
          }
        } catch (error) {
          if (controller.signal.aborted) {
            show({ phase: 'cancelled', name: file.name });
            // Cancelled after the last byte left: the service may have
            // finished the import anyway, so the calendar asks again.
            if (sentAll) onImported();
          } else {
            show({ phase: 'failed', message: failureSentence(error) });
          }
        } finally {
          running.current = null;
        }
      })();
    },
    [upload, onImported, show],
  );

  const dropped = useCallback(
    (files: readonly File[]) => {
      // Without a way to upload there is nothing to say about a drop; while an
      // import runs, its progress stays on screen rather than a complaint.
      if (!upload || running.current) return;
      const [only] = files;
      if (files.length !== 1 || !only) show({ phase: 'failed', message: IMPORT_TEXTS.oneAtATime });
      else start(only);
    },
    [upload, start, show],
  );

  const cancel = useCallback(() => running.current?.abort(), []);
  const dismiss = useCallback(() => {
    if (!running.current) show(IDLE);
  }, [show]);

  return { state, start, dropped, cancel, dismiss };
}
