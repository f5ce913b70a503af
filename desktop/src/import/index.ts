export { ImportPanel } from './ImportPanel';
export { ImportStatus, type ImportStatusProps } from './ImportStatus';
export { importPath, isCalendarFile, readImportAnswer, uploadPercent, type ImportOutcome } from './importAnswer';
export { IMPORT_TEXTS, cancelledText, importedText, importingLabel, notCalendarText, skippedHeading } from './texts';
export { useCalendarImport, type CalendarImport, type CalendarImportDeps, type ImportState } from './useCalendarImport';
export { useFileDrop } from './useFileDrop';
