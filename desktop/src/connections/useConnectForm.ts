// What the account forms share: one attempt at a time (a second press may come
// before the state of the first renders), the password that never outlives an
// attempt, whether the form is still there when the service answers, the focus
// that lands in the form when it opens and back on its button when it closes,
// and the password field taken again after a refusal (sending disabled the
// fields and so took the keyboard's place away).
import { useEffect, useRef, useState } from 'react';

export function useConnectForm<First extends HTMLElement>(open: boolean) {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const submittingRef = useRef(false);

  const firstField = useRef<First>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const passwordField = useRef<HTMLInputElement>(null);
  const [refocus, setRefocus] = useState(0);
  useEffect(() => {
    if (refocus > 0) passwordField.current?.focus();
  }, [refocus]);
  const wasOpen = useRef(false);
  useEffect(() => {
    if (open) firstField.current?.focus();
    else if (wasOpen.current) trigger.current?.focus();
    wasOpen.current = open;
  }, [open]);

  const [password, setPassword] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState('');

  /**
   * Sends one attempt; true when it succeeded. `send` gets the call that
   * forgets the password once the service has it. A refusal shows the
   * service's sentence, else `failedText`, and puts the keyboard back on the
   * password field.
   */
  const attempt = async (send: (forgetPassword: () => void) => Promise<unknown>, failedText: string) => {
    submittingRef.current = true;
    setSubmitting(true);
    setError('');
    try {
      await send(() => {
        if (mounted.current) setPassword('');
      });
      return true;
    } catch (failure) {
      if (mounted.current) {
        setPassword('');
        setRefocus((n) => n + 1);
        setError((failure instanceof Error && failure.message) || failedText);
      }
      return false;
    } finally {
      submittingRef.current = false;
      if (mounted.current) setSubmitting(false);
    }
  };

  return {
    mounted,
    submittingRef,
    firstField,
    trigger,
    passwordField,
    password,
    setPassword,
    submitting,
    error,
    setError,
    attempt,
  };
}
