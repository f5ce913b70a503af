// The Account tab: the display name, the account's details and the saved calendar.
import { useEffect, useState, type FormEvent } from 'react';
import type { IdentityClient } from '../account';
import { SETTINGS_TEXTS } from './texts';

const NAME_MAX = 80;

interface SessionUser {
  created_at?: string;
  app_metadata?: { provider?: string };
  user_metadata?: { full_name?: unknown };
}

export interface AccountTabProps {
  auth: IdentityClient | null;
  accountEmail: string;
  setMessage: (text: string) => void;
  onClearSaved: () => void;
}

const savedName = (user: SessionUser | null) =>
  typeof user?.user_metadata?.full_name === 'string' ? user.user_metadata.full_name : '';

export function AccountTab({ auth, accountEmail, setMessage, onClearSaved }: AccountTabProps) {
  const [user, setUser] = useState<SessionUser | null>(null);
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    void auth?.getUser().then(({ data }) => {
      if (!live || !data.user) return;
      setUser(data.user as SessionUser);
      setName(savedName(data.user as SessionUser));
    });
    return () => {
      live = false;
    };
  }, [auth]);

  const trimmed = name.trim();
  const save = async (event?: FormEvent) => {
    event?.preventDefault();
    if (saving || !trimmed || !auth) return;
    setSaving(true);
    setMessage('');
    try {
      const { data, error } = await auth.updateUser({ data: { full_name: trimmed } });
      if (error) throw error;
      if (data.user) setUser(data.user as SessionUser);
      setName(trimmed);
      setMessage(SETTINGS_TEXTS.nameSaved);
    } catch (error) {
      setMessage((error instanceof Error && error.message) || SETTINGS_TEXTS.nameFailed);
    } finally {
      setSaving(false);
    }
  };

  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone.replaceAll('_', ' ');
  const since = user?.created_at
    ? new Date(user.created_at).toLocaleDateString(undefined, { month: 'long', year: 'numeric' })
    : '';
  return (
    <>
      <section className="settings-section">
        <h3>{SETTINGS_TEXTS.aboutYou}</h3>
        <form className="settings-name" onSubmit={(event) => void save(event)}>
          <label>
            {SETTINGS_TEXTS.displayName}
            <input
              type="text"
              maxLength={NAME_MAX}
              placeholder={SETTINGS_TEXTS.namePlaceholder}
              value={name}
              onChange={(event) => setName(event.target.value)}
            />
          </label>
          <button type="submit" disabled={saving || !trimmed || trimmed === savedName(user)}>
            {saving ? SETTINGS_TEXTS.saving : SETTINGS_TEXTS.save}
          </button>
        </form>
        <dl className="settings-details">
          <dt>{SETTINGS_TEXTS.email}</dt>
          <dd>{accountEmail}</dd>
          <dt>{SETTINGS_TEXTS.deviceZone}</dt>
          <dd>{zone}</dd>
          <dt>{SETTINGS_TEXTS.signedInWith}</dt>
          <dd>{user?.app_metadata?.provider === 'google' ? SETTINGS_TEXTS.google : SETTINGS_TEXTS.emailProvider}</dd>
          {since && (
            <>
              <dt>{SETTINGS_TEXTS.memberSince}</dt>
              <dd>{since}</dd>
            </>
          )}
        </dl>
      </section>
      <section className="settings-section">
        <h3>{SETTINGS_TEXTS.yourData}</h3>
        <p>
          {[SETTINGS_TEXTS.snapshotsBefore, SETTINGS_TEXTS.snapshotsPlace, SETTINGS_TEXTS.snapshotsAfter].join(' ')}
        </p>
        <button type="button" onClick={onClearSaved}>
          {SETTINGS_TEXTS.clearSaved}
        </button>
      </section>
    </>
  );
}
