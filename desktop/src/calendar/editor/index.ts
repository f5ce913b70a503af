export { EventEditor, type EventEditorProps } from './EventEditor';
export { useEditorState, type EditorFlags, type EditorHandle } from './useEditorState';
export {
  defaultCalendar,
  draftFromGridEvent,
  durationText,
  gridCopy,
  isExistingEvent,
  newEventDraft,
  parseGuests,
  type EditorState,
  type EventDraft,
  type GuestDetail,
  type TemplateInput,
} from './draft';
export { validateRecurrenceRules, rewriteRule } from './recurrence';
