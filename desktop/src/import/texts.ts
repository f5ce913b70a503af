// Every sentence of the calendar file import, in one place.

export const IMPORT_TEXTS = {
  action: 'Import calendar file…',
  region: 'Calendar import',
  dropHint: 'Drop an .ics file to import its events',
  cancel: 'Cancel import',
  dismiss: 'Dismiss',
  notesHeading: 'Good to know:',
  failed: 'Plumdial couldn’t import that file. Try again.',
  unreachable:
    'Plumdial couldn’t reach the calendar service, so nothing was imported. Check your connection and try again.',
  oneAtATime: 'Drop one .ics file at a time.',
} as const;

export const importingLabel = (name: string) => `Importing ${name}`;
export const cancelledText = (name: string) => `You cancelled the import of ${name}.`;
export const notCalendarText = (name: string) =>
  `${name} isn’t a calendar file. Choose a file whose name ends in .ics.`;

export function importedText(count: number, name: string): string {
  if (count === 0) return `No events from ${name} were imported.`;
  return `Imported ${count} ${count === 1 ? 'event' : 'events'} from ${name}.`;
}

export const skippedHeading = (count: number) =>
  count === 1 ? 'One item was skipped:' : `${count} items were skipped:`;
