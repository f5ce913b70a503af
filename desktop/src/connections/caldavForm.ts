// The CalDAV form's rules, without any drawing: the presets for the servers a
// Linux user most often has, how a typed address becomes the one sent, and
// what the form refuses before anything is sent. The limits and the http rule
// are the service's own, so the form never lets through what the service
// would refuse, nor refuses what it would take.
import { CONNECTION_TEXTS as T } from './texts';

/** The service's bounds on a login, in UTF-8 bytes. */
export const MAX_USERNAME_BYTES = 254;
export const MAX_PASSWORD_BYTES = 256;

export type PresetId = 'nextcloud' | 'fastmail' | 'mailbox' | 'radicale' | 'other';

export interface CaldavPreset {
  id: PresetId;
  name: string;
  /** The address filled in on choosing it; empty where only the user knows it. */
  server: string;
  /** A path the provider serves CalDAV under, added to an address typed without one. */
  davPath: string;
  placeholder: string;
  /** Where the user finds the login to use. */
  hint: string;
}

// Discovery addresses as each provider documents them: Nextcloud serves DAV
// under /remote.php/dav on the user's own host; Fastmail's and mailbox.org's
// servers discover the calendars from their root; Radicale listens on port
// 5232 of the machine it runs on.
export const CALDAV_PRESETS: readonly CaldavPreset[] = [
  {
    id: 'nextcloud',
    name: 'Nextcloud',
    server: '',
    davPath: '/remote.php/dav',
    placeholder: 'https://cloud.example.com',
    hint: 'Your Nextcloud address. With two-factor sign-in, make an app password under Settings → Security.',
  },
  {
    id: 'fastmail',
    name: 'Fastmail',
    server: 'https://caldav.fastmail.com/',
    davPath: '',
    placeholder: 'https://caldav.fastmail.com/',
    hint: 'Your full Fastmail address and an app password from Settings → Privacy & Security.',
  },
  {
    id: 'mailbox',
    name: 'mailbox.org',
    server: 'https://dav.mailbox.org/',
    davPath: '',
    placeholder: 'https://dav.mailbox.org/',
    hint: 'Your full mailbox.org address; with two-factor sign-in, an application-specific password.',
  },
  {
    id: 'radicale',
    name: 'Radicale',
    server: 'http://localhost:5232/',
    davPath: '',
    placeholder: 'http://localhost:5232/',
    hint: 'The user name and password of your Radicale server.',
  },
  {
    id: 'other',
    name: 'Another CalDAV server',
    server: '',
    davPath: '',
    placeholder: 'https://caldav.example.com',
    hint: 'The address your provider gives for CalDAV, and your login there.',
  },
];

export const presetById = (id: PresetId): CaldavPreset =>
  CALDAV_PRESETS.find((preset) => preset.id === id) ?? CALDAV_PRESETS[CALDAV_PRESETS.length - 1]!;

/** The machine itself, by name or loopback address, as the service decides it (no name lookup). */
export function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase();
  if (host === 'localhost') return true;
  if (/^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host)) return true;
  if (host === '[::1]') return true;
  // ::ffff:127.x.y.z, which the URL parser writes as hex.
  return /^\[::ffff:7f[0-9a-f]{2}:[0-9a-f]{1,4}\]$/.test(host);
}

/**
 * The address to send for what was typed: https:// assumed where no scheme
 * was written, and the preset's CalDAV path added to a bare host. Null when
 * it is no address the service accepts.
 */
export function serverUrlFor(typed: string, preset: CaldavPreset): string | null {
  let text = typed.trim();
  if (text === '') return null;
  if (!/^[a-z][a-z0-9+.-]*:/i.test(text)) text = `https://${text}`;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  if (url.hostname === '' || url.username !== '' || url.password !== '') return null;
  if (url.protocol === 'http:' && !isLoopbackHost(url.hostname)) return null;
  if (preset.davPath && (url.pathname === '/' || url.pathname === '')) url.pathname = preset.davPath;
  url.hash = '';
  return url.href;
}

const byteLength = (text: string) => new TextEncoder().encode(text).length;

export interface CaldavFields {
  server: string;
  username: string;
  password: string;
}

/** The one sentence that stops the form, or null when it may be sent. */
export function caldavFormProblem(fields: CaldavFields, preset: CaldavPreset): string | null {
  if (fields.server.trim() === '') return T.serverMissing;
  if (serverUrlFor(fields.server, preset) === null) return T.serverInvalid;
  const username = fields.username.trim();
  if (username === '') return T.usernameMissing;
  if (byteLength(username) > MAX_USERNAME_BYTES) return T.usernameTooLong;
  if (fields.password === '') return T.passwordMissing;
  if (byteLength(fields.password) > MAX_PASSWORD_BYTES) return T.passwordTooLong;
  return null;
}

/** The server's name for the sentences: its host, as the user knows it. */
export function serverName(url: string): string {
  try {
    return new URL(url).hostname || url;
  } catch {
    return url;
  }
}
