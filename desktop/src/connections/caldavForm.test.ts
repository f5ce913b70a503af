import { describe, expect, it } from 'vitest';
import { caldavFormProblem, isLoopbackHost, presetById, serverUrlFor, type PresetId } from './caldavForm';

const SERVER_INVALID =
  'Enter the calendar server’s address, starting with https:// (or http:// for one on this computer).';

describe('the CalDAV server address', () => {
  // typed, preset, sent (null: refused with the service's sentence)
  it.each<[string, PresetId, string | null]>([
    ['https://dav.example.org/remote.php/dav', 'other', 'https://dav.example.org/remote.php/dav'],
    ['  cloud.example.com  ', 'nextcloud', 'https://cloud.example.com/remote.php/dav'],
    ['https://cloud.example.com/', 'nextcloud', 'https://cloud.example.com/remote.php/dav'],
    [
      'https://cloud.example.com/nextcloud/remote.php/dav',
      'nextcloud',
      'https://cloud.example.com/nextcloud/remote.php/dav',
    ],
    ['cloud.example.com', 'other', 'https://cloud.example.com/'],
    ['https://caldav.fastmail.com/', 'fastmail', 'https://caldav.fastmail.com/'],
    ['http://localhost:5232/', 'radicale', 'http://localhost:5232/'],
    ['http://127.0.0.1:5232', 'other', 'http://127.0.0.1:5232/'],
    ['http://[::1]:5232/', 'other', 'http://[::1]:5232/'],
    ['https://dav.example.org/#calendars', 'other', 'https://dav.example.org/'],
    // Plain http to another machine: a password on a network anyone on it can read.
    ['http://192.168.1.20:5232/', 'radicale', null],
    ['http://dav.example.org/', 'other', null],
    ['http://localhost.example.org/', 'other', null],
    ['ftp://dav.example.org', 'other', null],
    ['https://', 'other', null],
    ['https://alice:secret@dav.example.org/', 'other', null],
    ['', 'other', null],
  ])('%s (%s) → %s', (typed, preset, sent) => {
    expect(serverUrlFor(typed, presetById(preset))).toBe(sent);
  });

  it.each([
    ['localhost', true],
    ['LOCALHOST', true],
    ['127.0.0.1', true],
    ['127.255.3.4', true],
    ['[::1]', true],
    ['[::ffff:7f00:1]', true],
    ['[::ffff:c0a8:114]', false],
    ['128.0.0.1', false],
    ['10.0.0.2', false],
    ['localhost.example.org', false],
  ])('%s is this computer: %s', (host, loopback) => {
    expect(isLoopbackHost(host)).toBe(loopback);
  });
});

describe('what the CalDAV form refuses before sending', () => {
  const ok = { server: 'https://dav.example.org/', username: 'alice', password: 'secret' };
  it.each<[string, Partial<typeof ok>, string | null]>([
    ['a user name, not an address', {}, null],
    ['an address as login', { username: 'alice@example.org' }, null],
    ['a password of 200 characters (never cut)', { password: 'p'.repeat(200) }, null],
    ['a password of exactly 256 bytes', { password: 'p'.repeat(256) }, null],
    ['no server', { server: '  ' }, 'Enter your calendar server’s address.'],
    ['plain http to the local network', { server: 'http://192.168.1.20/' }, SERVER_INVALID],
    ['no login', { username: '   ' }, 'Enter your user name or email address.'],
    [
      'a login past 254 bytes',
      { username: 'ä'.repeat(128) },
      'That user name is longer than 254 characters. Check it and try again.',
    ],
    ['no password', { password: '' }, 'Enter your password.'],
    [
      'a password past 256 bytes',
      { password: 'p'.repeat(255) + 'é' },
      'That password is longer than 256 characters, more than Plumdial can keep.',
    ],
  ])('%s', (_case, change, problem) => {
    expect(caldavFormProblem({ ...ok, ...change }, presetById('other'))).toBe(problem);
  });
});
