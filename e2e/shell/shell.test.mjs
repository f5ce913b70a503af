// The real shell under Xvfb with a private D-Bus session (see scripts/run-tests.sh).
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import {
  Shell,
  clickCloseControl,
  itemShown,
  launchAgain,
  runFile,
  shellBinary,
  makeProfile,
  startStatusArea,
  visibleWindow,
  waitFor,
} from './harness.mjs';

const CTRL = '\uE009';

describe("the shell's window and bridge", () => {
  let profile;
  let shell;
  let statusArea;

  before(async () => {
    profile = makeProfile();
    // The desktop shows the status item, so closing the window hides it rather than quitting.
    statusArea = await startStatusArea(profile.env);
    shell = await Shell.start(profile);
  });

  after(async () => {
    await shell?.stop();
    await statusArea?.stop();
    profile?.remove();
  });

  test("boots the web UI from the app's own origin in a 1400 × 900 window", async () => {
    assert.equal(await shell.command('GET', '/url'), 'app://localhost/index.html');
    const page = await shell
      .call(
        `
      await document.fonts.ready;
      return { bridge: typeof window.__PLUMDIAL__, width: innerWidth, height: innerHeight, text: document.body.innerText,
        font: document.fonts.check('16px "Geist Variable"'), styled: getComputedStyle(document.body).fontFamily };
    `,
      )
      .then((r) => r.value);
    assert.equal(page.bridge, 'object');
    assert.deepEqual([page.width, page.height], [1400, 900]);
    assert.match(page.text, /Welcome back\./);
    // Served with the right types, the style sheet applies and the bundled font loads.
    assert.match(page.styled, /Geist Variable/);
    assert.equal(page.font, true);
    assert.ok(await visibleWindow(), 'the window is shown');
  });

  test('the window refuses to shrink below 900 × 620', async () => {
    await shell.command('POST', '/window/rect', { width: 500, height: 300 });
    const size = await waitFor(() => shell.execute('return [innerWidth, innerHeight]'), { what: 'the resize' });
    assert.ok(size[0] >= 900 && size[1] >= 620, `got ${size}`);
    await shell.command('POST', '/window/rect', { width: 1400, height: 900 });
  });

  test('serves the page with its content security policy, which blocks inline scripts', async () => {
    const result = await shell.call(`
      const policy = (await fetch("/index.html")).headers.get("content-security-policy");
      const violation = new Promise((resolve) =>
        document.addEventListener("securitypolicyviolation", (e) => resolve(e.violatedDirective), { once: true }));
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.body.append(script);
      return { policy, violated: await violation, ran: window.__inlineRan === true };
    `);
    assert.equal(result.error, undefined);
    assert.match(result.value.policy, /script-src 'self'/);
    assert.match(result.value.policy, /connect-src 'self' http:\/\/127\.0\.0\.1:47821/);
    assert.match(result.value.violated, /^script-src/);
    assert.equal(result.value.ran, false);
  });

  test('commands outside the allow-list, and wrongly typed arguments, are refused', async () => {
    const cases = [
      ['plugin:shell|execute', { program: 'sh' }, 'Command not allowed: plugin:shell|execute'],
      [
        'webview_set_zoom',
        { factor: '2' },
        'Invalid arguments for command webview_set_zoom: key factor must be a number',
      ],
      ['window_set_theme', {}, 'Invalid arguments for command window_set_theme: key theme is missing'],
      ['window_set_theme', { theme: 'purple' }, 'Unknown window theme: purple'],
      ['opener_open_url', { url: 'file:///etc/passwd' }, 'Plumdial opens only web, mail and phone links'],
      ['opener_open_url', { url: 'javascript:alert(1)' }, 'Plumdial opens only web, mail and phone links'],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await shell.invoke(command, args), { error }, command);
    }
    assert.deepEqual(await shell.invoke('window_set_theme', { theme: null }), { value: null });
  });

  test('closing hides the window; a second launch shows the same page without a reload', async () => {
    await shell.execute("window.__keptState = 'still here'");
    const before = await shell.execute('return performance.timeOrigin');
    await itemShown(statusArea);
    await clickCloseControl(shell);
    await waitFor(async () => !(await visibleWindow()), { what: 'the window to hide' });

    const second = await launchAgain(profile.env);
    assert.equal(second.code, 0);
    await waitFor(visibleWindow, { what: 'the window to come back' });
    assert.equal(await shell.execute('return window.__keptState'), 'still here');
    assert.equal(await shell.execute('return performance.timeOrigin'), before);
  });

  test("a browser's redirect to the app scheme reaches the running app through the desktop entry", async () => {
    await runFile('scripts/desktop-integration.sh', ['register', shellBinary, 'icons'], profile.env);
    await shell.execute(`window.__redirects = [];
      window.__PLUMDIAL__.listen("deep-link://new-url", (urls) => window.__redirects.push(...urls));`);
    const link = 'app.plumdial.desktop://auth/callback?code=from-browser';
    await runFile('gio', ['open', link], profile.env);
    const got = await waitFor(() => shell.execute('return window.__redirects.length && window.__redirects'), {
      what: 'the redirect to arrive',
    });
    assert.deepEqual(got, [link]);
  });

  test("web and mail links open with the system's default handler", async () => {
    for (const url of ['https://example.com/terms?x=1', 'mailto:hello@example.com'])
      assert.deepEqual(await shell.invoke('opener_open_url', { url }), { value: null }, url);
    const opened = await waitFor(
      () => {
        const text = existsSync(profile.opened) ? readFileSync(profile.opened, 'utf8') : '';
        return text.split('\n').length > 2 && text;
      },
      { what: 'the default handler to run' },
    );
    assert.deepEqual(opened.trim().split('\n').sort(), ['https://example.com/terms?x=1', 'mailto:hello@example.com']);
  });

  test("the zoom keys change the web view's zoom and store it", async () => {
    const before = await shell.execute('return innerWidth');
    await shell.keys(
      { type: 'keyDown', value: CTRL },
      { type: 'keyDown', value: '=' },
      { type: 'keyUp', value: '=' },
      { type: 'keyUp', value: CTRL },
    );
    const zoomed = await waitFor(
      async () => {
        const state =
          await shell.execute(`return { stored: localStorage.getItem("venna-desktop-zoom"), width: innerWidth,
        bar: document.documentElement.style.getPropertyValue("--desktop-titlebar-height") }`);
        return state.stored === '110' && state;
      },
      { what: 'the zoom to apply' },
    );
    assert.ok(Math.abs(zoomed.width - before / 1.1) <= 1, `width ${zoomed.width} from ${before}`);
    assert.match(zoomed.bar, /^58\.18/);
  });

  test('a deep link reaches the running app as one event; a malformed one changes nothing', async () => {
    await shell.execute(`window.__links = [];
      window.__PLUMDIAL__.listen("deep-link://new-url", (urls) => window.__links.push(urls));`);
    const link = 'app.plumdial.desktop://auth/callback?code=abc123';
    assert.equal((await launchAgain(profile.env, [link])).code, 0);
    const delivered = await waitFor(() => shell.execute('return window.__links.length && window.__links'), {
      what: 'the deep-link event',
    });
    assert.deepEqual(delivered, [[link]]);
    assert.deepEqual(await shell.invoke('deep_link_get_current', {}), { value: [link] });

    assert.equal((await launchAgain(profile.env, ['https://evil.example/x'])).code, 0);
    await waitFor(() => shell.output.includes('Plumdial ignored a link it could not read: https://evil.example/x'), {
      what: 'the refusal on standard error',
    });
    assert.deepEqual(await shell.execute('return window.__links'), [[link]]);
    assert.deepEqual(await shell.invoke('deep_link_get_current', {}), { value: [link] });
  });
});

describe('the shell across launches', () => {
  test('a link that launches the app is answered by the launch-URL query, and the zoom persists', async () => {
    const profile = makeProfile();
    const link = 'app.plumdial.desktop://auth/callback?code=at-launch';
    let shell = await Shell.start(profile, { args: [link] });
    try {
      assert.deepEqual(await shell.invoke('deep_link_get_current', {}), { value: [link] });
      await shell.keys(
        { type: 'keyDown', value: CTRL },
        { type: 'keyDown', value: '-' },
        { type: 'keyUp', value: '-' },
        { type: 'keyUp', value: CTRL },
      );
      await waitFor(() => shell.execute('return localStorage.getItem("venna-desktop-zoom") === "90"'), {
        what: 'the zoom to be stored',
      });
      await shell.stop();

      shell = await Shell.start(profile);
      assert.deepEqual(await shell.invoke('deep_link_get_current', {}), { value: null });
      const width = await waitFor(() => shell.execute('return innerWidth !== 1400 && innerWidth'), {
        what: 'the stored zoom to apply',
      });
      assert.ok(Math.abs(width - 1400 / 0.9) <= 1, `width ${width}`);
    } finally {
      await shell.stop();
      profile.remove();
    }
  });
});
