// Removing a connected account: one removal at a time; the service's
// confirmation is handed to the feed, which drops the account at once and
// reloads; a refusal becomes the view's status text.
import { useCallback, useRef, useState } from 'react';
import type { ServiceRequest } from '../lib';
import { removeConnection } from './requests';
import { CONNECTION_TEXTS } from './texts';

export interface AccountRemovalDeps {
  request: ServiceRequest;
  /** The feed's part: forget the account, its calendars and events, then reload. */
  removed: (accountId: string) => void;
  setStatus: (text: string) => void;
}

export interface AccountRemoval {
  removingId: string | null;
  remove: (accountId: string) => void;
}

export function useAccountRemoval({ request, removed, setStatus }: AccountRemovalDeps): AccountRemoval {
  const [removingId, setRemovingId] = useState<string | null>(null);
  // Two presses in one frame both see the state of the same render.
  const running = useRef(false);
  const remove = useCallback(
    (accountId: string) => {
      if (running.current) return;
      running.current = true;
      setRemovingId(accountId);
      void (async () => {
        try {
          if (await removeConnection(request, accountId)) removed(accountId);
          else setStatus(CONNECTION_TEXTS.removeFailed);
        } finally {
          running.current = false;
          setRemovingId(null);
        }
      })();
    },
    [request, removed, setStatus],
  );
  return { removingId, remove };
}
