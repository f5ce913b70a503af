// The editor's state as the calendar view holds it: the open draft or task and
// the five flags beside it. The view passes `setError` into sendEventChange's
// context, so a failed change lands on the editor's error line.
import { useCallback, useMemo, useState } from 'react';
import type { EditorState, EventDraft } from './draft';

export interface EditorFlags {
  /** Also set while deleting. */
  saving: boolean;
  loading: boolean;
  /** An upload or invitation answer of the "More" panel is running. */
  busy: boolean;
  closing: boolean;
  error: string;
}

export interface EditorHandle extends EditorFlags {
  state: EditorState | null;
  open: (state: EditorState) => void;
  /** Merges fields into the event draft; does nothing while a task is open. */
  update: (fields: Partial<EventDraft>) => void;
  /** Replaces the draft through a function of the current one (used for merging late answers). */
  updateWith: (change: (draft: EventDraft) => EventDraft) => void;
  setSaving: (value: boolean) => void;
  setLoading: (value: boolean) => void;
  setBusy: (value: boolean) => void;
  setClosing: (value: boolean) => void;
  setError: (text: string) => void;
  /** Ends the dialog: state and error cleared, closing reset. */
  clear: () => void;
}

export function useEditorState(initial: EditorState | null = null): EditorHandle {
  const [state, setState] = useState<EditorState | null>(initial);
  const [saving, setSaving] = useState(false);
  const [loading, setLoading] = useState(false);
  const [busy, setBusy] = useState(false);
  const [closing, setClosing] = useState(false);
  const [error, setError] = useState('');

  const updateWith = useCallback((change: (draft: EventDraft) => EventDraft) => {
    setState((current) => (current?.kind === 'event' ? { ...current, value: change(current.value) } : current));
  }, []);
  const update = useCallback(
    (fields: Partial<EventDraft>) => updateWith((draft) => ({ ...draft, ...fields }) as EventDraft),
    [updateWith],
  );
  const clear = useCallback(() => {
    setState(null);
    setError('');
    setClosing(false);
  }, []);

  return useMemo(
    () => ({
      state,
      saving,
      loading,
      busy,
      closing,
      error,
      open: setState,
      update,
      updateWith,
      setSaving,
      setLoading,
      setBusy,
      setClosing,
      setError,
      clear,
    }),
    [state, saving, loading, busy, closing, error, update, updateWith, clear],
  );
}
