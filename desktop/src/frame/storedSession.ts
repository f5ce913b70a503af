// The session the identity client keeps in storage, read before the first
// paint. A launch with a stored user draws that user's workspace (and the
// calendar's snapshot) in its first frame instead of the account screen's
// "One moment…": the client's own check of the session still runs, and
// signs the user out when the identity service refuses it.
import { AUTH_STORAGE_KEY, initialRootState, rootReducer } from '../account';

export interface StoredUser {
  id: string;
  email: string;
}

/** The stored session's user; null without one, or when what is stored is not a session. */
export function readStoredUser(
  storage: Pick<Storage, 'getItem'> | undefined,
  key: string = AUTH_STORAGE_KEY,
): StoredUser | null {
  try {
    const raw = storage?.getItem(key);
    if (!raw) return null;
    const session: unknown = JSON.parse(raw);
    if (typeof session !== 'object' || session === null) return null;
    const { user, refresh_token: refreshToken } = session as { user?: unknown; refresh_token?: unknown };
    // A session that can't be refreshed ends at once: that is the sign-in screen's case.
    if (typeof refreshToken !== 'string' || refreshToken === '') return null;
    if (typeof user !== 'object' || user === null) return null;
    const { id, email } = user as { id?: unknown; email?: unknown };
    if (typeof id !== 'string' || id === '') return null;
    return { id, email: typeof email === 'string' ? email : '' };
  } catch {
    // Refused storage or a damaged entry: the client decides as before.
    return null;
  }
}

/** The root state a launch starts in: signed in as the stored user, else checking. */
export function launchState(user: StoredUser | null) {
  if (!user) return initialRootState;
  return rootReducer(initialRootState, { type: 'signed-in', userId: user.id, email: user.email });
}

function localStore(): Storage | undefined {
  try {
    return window.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/** For RootView's reducer: only a configured build has a session to read. */
export function startingState(configured: boolean) {
  return launchState(configured ? readStoredUser(localStore()) : null);
}
