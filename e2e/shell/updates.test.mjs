// An update end to end in the real shell: Plumdial installed as an updatable release finds a newer
// one on an HTTPS server of the test's own (its certificate authority and minisign key made here),
// offers it, installs it when the user confirms, and restarts into it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readlinkSync, existsSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { Shell, buildDir, isRunning, makeProfile, visibleWindow, waitFor, windowPid } from './harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { version } = JSON.parse(readFileSync(path.join(root, 'plumdial.config.json'), 'utf8'));
const newer = '99.0.0';
const run = (file, args, options = {}) => execFileSync(file, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });

describe('self-update in the real shell', () => {
  let profile;
  let server;
  let shell;
  let install;
  let pid;

  before(async () => {
    profile = makeProfile();
    const dir = profile.dir;
    // This build as an updatable install, as a user would have it.
    const dist = path.join(dir, 'dist');
    const archive = run(path.join(root, 'scripts/package.sh'), ['update', buildDir, dist]).toString().trim();
    install = path.join(dir, 'plumdial');
    run(path.join(root, 'scripts/package.sh'), ['relocatable', archive, install, path.join(dir, 'bin')]);
    // The same programs released as a newer version.
    const next = path.join(dir, 'next');
    mkdirSync(next);
    run('tar', ['-xzf', archive, '-C', next]);
    writeFileSync(
      path.join(next, 'plumdial-release.json'),
      JSON.stringify({ version: newer, platform: 'linux-x86_64' }),
    );
    const nextArchive = path.join(dir, `plumdial-${newer}.tar.gz`);
    run('tar', ['-czf', nextArchive, '-C', next, '.']);
    run('minisign', ['-G', '-W', '-p', 'key.pub', '-s', 'key.sec'], { cwd: dir });
    run('minisign', ['-S', '-s', 'key.sec', '-m', nextArchive, '-t', `file:next version:${newer}`], { cwd: dir });
    for (const args of [
      ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1'],
    ])
      run('openssl', [...args, '-subj', '/CN=Plumdial test CA', '-keyout', 'ca.key', '-out', 'ca.pem'], { cwd: dir });
    writeFileSync(path.join(dir, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1\n');
    run(
      'openssl',
      [
        'req',
        '-newkey',
        'ec',
        '-pkeyopt',
        'ec_paramgen_curve:prime256v1',
        '-nodes',
        '-subj',
        '/CN=127.0.0.1',
        '-keyout',
        'server.key',
        '-out',
        'server.csr',
      ],
      { cwd: dir },
    );
    run(
      'openssl',
      [
        'x509',
        '-req',
        '-in',
        'server.csr',
        '-CA',
        'ca.pem',
        '-CAkey',
        'ca.key',
        '-CAcreateserial',
        '-days',
        '1',
        '-extfile',
        'ext.cnf',
        '-out',
        'server.pem',
      ],
      { cwd: dir },
    );

    const body = readFileSync(nextArchive);
    let manifest = '';
    server = createServer(
      { key: readFileSync(path.join(dir, 'server.key')), cert: readFileSync(path.join(dir, 'server.pem')) },
      (request, response) => {
        if (request.url === '/latest.json') return response.end(manifest);
        if (request.url === '/next.tar.gz') {
          response.setHeader('Content-Length', body.length);
          return response.end(body);
        }
        response.statusCode = 404;
        response.end();
      },
    );
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const base = `https://127.0.0.1:${server.address().port}`;
    manifest = JSON.stringify({
      version: newer,
      notes: 'A newer week view.',
      pub_date: '2027-01-03T00:00:00Z',
      platforms: {
        'linux-x86_64': {
          url: `${base}/next.tar.gz`,
          signature: readFileSync(`${nextArchive}.minisig`).toString('base64'),
        },
      },
    });
    // The test's key is added beside the built-in one, as a setting; the endpoint and the
    // certificate authority are the deployment's.
    mkdirSync(path.join(profile.env.XDG_CONFIG_HOME, 'plumdial'), { recursive: true });
    writeFileSync(
      path.join(profile.env.XDG_CONFIG_HOME, 'plumdial', 'update-keys'),
      readFileSync(path.join(dir, 'key.pub')).toString('base64') + '\n',
    );
    profile.env.PLUMDIAL_UPDATE_ENDPOINT = `${base}/latest.json`;
    profile.env.PLUMDIAL_UPDATE_CA_FILE = path.join(dir, 'ca.pem');
    shell = await Shell.start(profile, { binary: path.join(install, 'current', 'bin', 'plumdial') });
  });

  after(async () => {
    await shell?.stop().catch(() => {});
    if (pid && isRunning(pid)) process.kill(pid, 'SIGTERM');
    await waitFor(() => !pid || !isRunning(pid), { what: 'the restarted app to stop' }).catch(() => {});
    server?.close();
    profile?.remove();
  });

  test('the automatic check offers the update; confirming installs it and restarts into it', async () => {
    assert.equal(readlinkSync(path.join(install, 'current')), `versions/${version}`);
    // The automatic check runs 10 seconds after boot.
    await waitFor(() => shell.execute("return !!document.querySelector('.venna-update-banner')"), {
      timeout: 20000,
      what: 'the update banner',
    });
    const banner = await shell.execute("return document.querySelector('.venna-update-banner').innerText");
    assert.match(banner, new RegExp(`Plumdial ${newer.replace(/\./g, '\\.')}`));
    await shell.execute(
      "[...document.querySelectorAll('.venna-update-banner button')].find((b) => b.textContent === 'Restart to update').click()",
    );
    const dialog = await shell.execute("return document.querySelector('.venna-update-dialog').innerText");
    assert.match(dialog, /A newer week view\./);
    const win = await visibleWindow();
    pid = await windowPid(win);
    const started = Date.now();
    await shell.execute("document.querySelector('.venna-update-primary').click()");
    // The same process runs the new release once it has restarted.
    const exe = await waitFor(
      () => {
        const now = readlinkSync(`/proc/${pid}/exe`);
        return now.includes(`/versions/${newer}/`) ? now : null;
      },
      { timeout: 30000, what: 'the restart into the new release' },
    );
    assert.equal(exe, path.join(install, 'versions', newer, 'bin', 'plumdial'));
    await waitFor(visibleWindow, { timeout: 20000, what: 'the restarted window' });
    console.log(`"Install and restart" to the restarted window: ${Date.now() - started} ms`);
    assert.equal(readlinkSync(path.join(install, 'current')), `versions/${newer}`);
    // Once the new release has started, the old one goes.
    await waitFor(() => !existsSync(path.join(install, 'versions', version)), { what: 'the old release to go' });
  });
});
