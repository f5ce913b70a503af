// What the service knows about the connected accounts beyond the feed's
// list: the server, the calendars with their colours, the last sync and its
// error, and whether this copy can connect Google at all. The feed still
// decides which accounts exist; this only adds to its rows.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ServiceRequest } from '../lib';
import { CONNECTION_TEXTS } from './texts';

export const CONNECTION_LIST_PATH = '/api/connections';
export const SYNC_NOW_PATH = '/api/connections/sync';

export interface AccountCalendar {
  id: string;
  name: string;
  color: string;
}

export interface AccountDetails {
  id: string;
  email: string;
  provider: string;
  server: string;
  calendars: AccountCalendar[];
  /** ISO 8601, or null before the first sync. */
  syncedAt: string | null;
  syncError: string;
  /** The last sync that worked, ISO 8601; null before the first. */
  lastSuccessAt: string | null;
  /** The sync asked for goes on past the wait. */
  syncing?: boolean;
}

export interface ConnectionOverview {
  google: boolean;
  accounts: AccountDetails[];
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

function detailsOf(value: unknown): AccountDetails | null {
  if (typeof value !== 'object' || value === null) return null;
  const row = value as Record<string, unknown>;
  if (typeof row.id !== 'string') return null;
  const calendars = Array.isArray(row.calendars) ? row.calendars : [];
  return {
    id: row.id,
    email: text(row.email),
    provider: text(row.provider),
    server: text(row.server),
    calendars: calendars
      .filter((entry): entry is Record<string, unknown> => typeof entry === 'object' && entry !== null)
      .map((entry) => ({ id: text(entry.id), name: text(entry.name), color: text(entry.color) })),
    syncedAt: typeof row.syncedAt === 'string' ? row.syncedAt : null,
    syncError: text(row.syncError),
    lastSuccessAt: typeof row.lastSuccessAt === 'string' ? row.lastSuccessAt : null,
    ...(row.syncing === true ? { syncing: true } : {}),
  };
}

/** Null when the service has no such list (an older one) or could not be asked. */
export async function fetchConnections(request: ServiceRequest, signal?: AbortSignal): Promise<ConnectionOverview> {
  const response = await request(CONNECTION_LIST_PATH, signal ? { signal } : {});
  if (!response.ok) throw new Error(`connections answered ${response.status}`);
  const body: unknown = await response.json();
  const answer = typeof body === 'object' && body !== null ? (body as Record<string, unknown>) : {};
  const accounts = Array.isArray(answer.accounts) ? answer.accounts.map(detailsOf) : [];
  return { google: answer.google === true, accounts: accounts.filter((row) => row !== null) };
}

/** Syncs the account now; fails with the sentence to show. */
export async function syncConnection(request: ServiceRequest, accountId: string): Promise<AccountDetails> {
  let response: Response;
  let body: unknown;
  try {
    response = await request(SYNC_NOW_PATH, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ accountId }),
    });
    body = await response.json();
  } catch {
    // Not sent, or no answer of the service's: the engine's words mean nothing here.
    throw new Error(CONNECTION_TEXTS.syncFailed);
  }
  const row = response.ok ? detailsOf(body) : null;
  if (!row) {
    const error = typeof body === 'object' && body !== null ? text((body as Record<string, unknown>).error) : '';
    throw new Error(error || CONNECTION_TEXTS.syncFailed);
  }
  return row;
}

export interface ConnectionOverviewState {
  /** Null until known; it stays null where the service can't tell. */
  overview: ConnectionOverview | null;
  /** Asks again, after something changed the accounts. */
  refresh: () => void;
  /** Puts one row in place, as a sync answered it. */
  replace: (row: AccountDetails) => void;
}

/** The overview, asked for again whenever `key` changes (the accounts, the panel opening). */
export function useConnectionOverview(request: ServiceRequest, key: string): ConnectionOverviewState {
  const [overview, setOverview] = useState<ConnectionOverview | null>(null);
  const [round, setRound] = useState(0);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => {
    const controller = new AbortController();
    fetchConnections(request, controller.signal).then(
      (answer) => {
        if (!controller.signal.aborted) setOverview(answer);
      },
      // An older service, or none reachable: the rows show what the feed
      // says, and only what is known to work is offered.
      () => {},
    );
    return () => controller.abort();
  }, [request, key, round]);
  const refresh = useCallback(() => setRound((value) => value + 1), []);
  const replace = useCallback((row: AccountDetails) => {
    if (!alive.current) return;
    setOverview((current) =>
      current
        ? { ...current, accounts: current.accounts.map((account) => (account.id === row.id ? row : account)) }
        : current,
    );
  }, []);
  return { overview, refresh, replace };
}
