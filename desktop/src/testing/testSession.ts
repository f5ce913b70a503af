// A session as the identity client stores it, for tests that need a signed-in
// client without a running identity service.
import { AUTH_STORAGE_KEY } from '../account';

export function storeSession(accessToken: string, user = { id: 'user-1', email: 'ada@example.com' }): void {
  const now = Math.floor(Date.now() / 1000);
  localStorage.setItem(
    AUTH_STORAGE_KEY,
    JSON.stringify({
      access_token: accessToken,
      refresh_token: 'refresh-1',
      token_type: 'bearer',
      expires_in: 3600,
      expires_at: now + 3600,
      user: {
        ...user,
        aud: 'authenticated',
        app_metadata: {},
        user_metadata: {},
        created_at: new Date().toISOString(),
      },
    }),
  );
}
