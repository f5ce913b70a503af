// What the account forms share about their life and the keyboard: whether the
// form is still there when the service answers, a guard against a second
// press before the state of the first one renders, the focus that lands in
// the form when it opens and back on its button when it closes, and the
// password field taken again after a refusal (sending disabled the fields and
// so took the keyboard's place away).
import { useEffect, useRef, useState } from 'react';

export function useConnectFormFocus<First extends HTMLElement>(open: boolean) {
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

  const focusPassword = () => setRefocus((n) => n + 1);
  return { mounted, submittingRef, firstField, trigger, passwordField, focusPassword };
}
