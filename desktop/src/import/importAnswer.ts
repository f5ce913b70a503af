// What an import answer means for the user. Pure, so every shape the service
// may answer with is a table row in the tests.
import { IMPORT_TEXTS } from './texts';

export type ImportOutcome =
  { ok: true; imported: number; skipped: string[]; notes: string[] } | { ok: false; message: string };

const sentences = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string' && item !== '') : [];

/** Reads the service's answer to an import: its counts and sentences, or its error sentence. */
export function readImportAnswer(status: number, text: string): ImportOutcome {
  let body: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed === 'object' && parsed !== null) body = parsed as Record<string, unknown>;
  } catch {
    // A proxy's error page or an empty body: the fixed sentences below stand in.
  }
  const ok = status >= 200 && status < 300;
  if (!ok) {
    return {
      ok: false,
      message: typeof body.error === 'string' && body.error !== '' ? body.error : IMPORT_TEXTS.failed,
    };
  }
  const imported = body.imported;
  if (typeof imported !== 'number' || !Number.isInteger(imported) || imported < 0) {
    return { ok: false, message: IMPORT_TEXTS.failed };
  }
  return { ok: true, imported, skipped: sentences(body.skipped), notes: sentences(body.notes) };
}

/** Only iCalendar files are sent; the name is what the user can see and fix. */
export function isCalendarFile(file: { name: string }): boolean {
  return /\.ics$/i.test(file.name.trim());
}

/** Whole percent of the bytes sent; an empty file counts as sent. */
export function uploadPercent(sent: number, total: number): number {
  if (total <= 0) return 100;
  return Math.min(100, Math.max(0, Math.floor((sent / total) * 100)));
}

export function importPath(fileName: string): string {
  return `/api/calendars/import?name=${encodeURIComponent(fileName)}`;
}
