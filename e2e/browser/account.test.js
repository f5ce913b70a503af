// The account screen as a person first sees it, in a real Chromium.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { WAIT_MS, launchBrowser, openPage, startStaticServer } from './harness.js';

describe('account screen in a browser', { timeout: 120_000 }, () => {
  let server;
  let browser;
  before(async () => {
    server = await startStaticServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  it('boots into sign-in, with its actions ready, when no session is stored', async () => {
    const { context, page, consoleLines, pageErrors } = await openPage(browser, `${server.origin}/`);
    try {
      await page.getByRole('heading', { level: 1, name: 'Welcome back.' }).waitFor();
      assert.equal(await page.title(), 'Plumdial');
      // The build carries the identity service's settings: no alert about them.
      assert.equal(await page.getByRole('alert').count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Sign in', exact: true }).isEnabled(), true);
      // No identity service answers here to say it offers Google or Apple, so neither is offered.
      for (const name of ['Google', 'Apple']) {
        assert.equal(await page.getByRole('button', { name, exact: true }).count(), 0, `${name} is not offered`);
      }
      assert.equal(
        await page.getByRole('complementary', { name: 'Welcome to Plumdial' }).getByRole('heading').textContent(),
        'Your day.With a littlebreathing room.',
      );
      await assertFirstPaintOnce(page, consoleLines);
      assert.deepEqual(pageErrors, []);
    } finally {
      await context.close();
    }
  });

  it('switches screens keeping the address and dropping the password', async () => {
    const { context, page } = await openPage(browser, `${server.origin}/`);
    try {
      const email = page.getByLabel('Email address');
      const password = page.getByLabel('Password', { exact: true });
      await email.fill('ada@example.com');
      await password.fill('hunter22');
      await page.getByRole('button', { name: 'Show password' }).click();
      assert.equal(await password.getAttribute('type'), 'text');

      await page.getByRole('button', { name: 'Create an account' }).click();
      await page.getByRole('heading', { level: 1, name: 'A little room for you.' }).waitFor();
      assert.equal(await email.inputValue(), 'ada@example.com');
      assert.equal(await password.inputValue(), '');
      assert.equal(await password.getAttribute('type'), 'password');
      assert.equal(await page.getByRole('button', { name: 'Create account' }).isEnabled(), true);

      await page.getByRole('button', { name: 'Sign in', exact: true }).click();
      await page.getByRole('button', { name: 'Forgot password?' }).click();
      await page.getByRole('heading', { level: 1, name: 'Find your way back.' }).waitFor();
      assert.equal(await email.inputValue(), 'ada@example.com');
      assert.equal(await page.getByLabel('Password', { exact: true }).count(), 0);
    } finally {
      await context.close();
    }
  });

  it('draws its text in Geist, loaded from the shipped font files', async () => {
    const { context, page } = await openPage(browser);
    const fontResponses = [];
    page.on('response', (response) => {
      if (response.url().endsWith('.woff2')) fontResponses.push(response);
    });
    try {
      await page.goto(`${server.origin}/`);
      await page.getByRole('heading', { level: 1, name: 'Welcome back.' }).waitFor();
      const fonts = await page.evaluate(async () => {
        await document.fonts.ready;
        const faces = [...document.fonts].filter((face) => face.family.replace(/["']/g, '') === 'Geist Variable');
        return {
          faces: faces.map((face) => ({ weight: face.weight, display: face.display, status: face.status })),
          usable: document.fonts.check('600 30px "Geist Variable"', 'Welcome back.'),
          family: getComputedStyle(document.querySelector('h1')).fontFamily,
        };
      });
      assert.equal(fonts.faces.length, 5, 'one face per subset');
      for (const face of fonts.faces) {
        assert.equal(face.weight, '100 900');
        assert.equal(face.display, 'swap');
      }
      assert.ok(
        fonts.faces.some((face) => face.status === 'loaded'),
        'the latin face loaded',
      );
      assert.equal(fonts.usable, true);
      assert.match(fonts.family, /^"Geist Variable", Arial, sans-serif$/);
      assert.ok(fontResponses.length > 0, 'the font came as its own file, not inlined');
      for (const response of fontResponses) {
        assert.equal(response.status(), 200);
        assert.equal(response.headers()['content-type'], 'font/woff2');
      }
    } finally {
      await context.close();
    }
  });
});

async function assertFirstPaintOnce(page, consoleLines) {
  const deadline = Date.now() + WAIT_MS;
  while (!consoleLines.some((line) => line.text === 'Plumdial first paint')) {
    if (Date.now() > deadline) assert.fail('"Plumdial first paint" never reached the console');
    await page.waitForTimeout(50);
  }
  // Let a few more frames pass: the line must not repeat.
  await page.evaluate(
    () =>
      new Promise((resolve) =>
        requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve))),
      ),
  );
  const lines = consoleLines.filter((line) => line.text === 'Plumdial first paint');
  assert.equal(lines.length, 1);
  assert.equal(lines[0].type, 'info');
}
