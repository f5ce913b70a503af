// Binds a FeedLoader to a calendar view: one loader per view, fed the view's
// current inputs after every render, with the refresh trigger alive exactly as
// long as the view.
import { useEffect, useState, useSyncExternalStore } from 'react';
import type { LocalDate } from '../time';
import { FeedLoader, type FeedLoaderState, type ReloadOptions } from './feedLoader';
import { startRefreshTrigger } from './refreshTrigger';
import type { FeedTransport } from './types';

export interface CalendarFeedInputs {
  /**
   * Keep its `request` stable across renders (memoise the transport): a new
   * request function means a new transport, and the load starts over.
   */
  transport: FeedTransport | null;
  cacheKey: string | null;
  /** The workspace's initial date; read once, when the view is created. */
  initialDate: LocalDate;
  selectedDate: LocalDate;
  zone: string;
}

export interface CalendarFeedHandle extends FeedLoaderState {
  /** Adds one to the reload counter (event change, booking change, editor refresh, new connection). */
  reload: (options?: ReloadOptions) => void;
  /** The service confirmed an account's removal. */
  removeAccount: (accountId: string) => void;
}

export function useCalendarFeed({
  transport,
  cacheKey,
  initialDate,
  selectedDate,
  zone,
}: CalendarFeedInputs): CalendarFeedHandle {
  const [loader] = useState(() => new FeedLoader({ transport, cacheKey, initialDate, selectedDate, zone }));
  const state = useSyncExternalStore(loader.subscribe, loader.getState);

  // The loader compares the inputs itself, so a re-render with equal inputs
  // neither asks again nor aborts the request in flight.
  useEffect(() => {
    loader.update({ transport, cacheKey, selectedDate, zone });
  }, [loader, transport, cacheKey, selectedDate, zone]);

  useEffect(() => {
    const stop = startRefreshTrigger({ window, document, onTrigger: () => loader.refresh() });
    return () => {
      stop();
      loader.dispose();
    };
  }, [loader]);

  const [actions] = useState(() => ({
    reload: (options?: ReloadOptions) => loader.reload(options),
    removeAccount: (accountId: string) => loader.removeAccount(accountId),
  }));
  return { ...state, ...actions };
}
