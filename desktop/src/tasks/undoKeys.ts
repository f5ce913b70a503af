// When Cmd+Z / Ctrl+Z means "undo the last task change". The calendar view
// owns the key listener; these rules keep the shortcut away from text entry,
// where the browser's own undo belongs.

export interface UndoKeyEvent {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function isUndoShortcut(event: UndoKeyEvent): boolean {
  return event.key.toLowerCase() === 'z' && (event.metaKey || event.ctrlKey) && !event.altKey && !event.shiftKey;
}

/** True when the focus is where typing happens: a text field (checkboxes and the like excepted), a text area, a select, an editable element or a text box. */
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLInputElement) {
    return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image'].includes(target.type);
  }
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  if (target.closest('[contenteditable=""], [contenteditable="true"]')) return true;
  return target.getAttribute('role') === 'textbox';
}
