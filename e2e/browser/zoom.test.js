// Zoom keys in a real Chromium: the title bar height follows, and the choice
// survives a reload.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, openPage, startStaticServer } from './harness.js';

const titlebar = (page) =>
  page.evaluate(() => document.documentElement.style.getPropertyValue('--desktop-titlebar-height'));
const storedZoom = (page) => page.evaluate(() => localStorage.getItem('venna-desktop-zoom'));

/** Presses a key combination and reports whether the page suppressed its default action. */
async function press(page, keys) {
  await page.evaluate(() => {
    window.__lastKeyPrevented = undefined;
    // Registered after the app's own listener on the same target, so it runs
    // after it and sees the app's decision.
    if (!window.__probeInstalled) {
      window.addEventListener('keydown', (event) => {
        window.__lastKeyPrevented = event.defaultPrevented;
      });
      window.__probeInstalled = true;
    }
  });
  await page.keyboard.press(keys);
  return page.evaluate(() => window.__lastKeyPrevented);
}

describe('zoom keys in a browser', { timeout: 120_000 }, () => {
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

  it('changes the title bar height, clamps, and persists across a reload', async () => {
    const { context, page } = await openPage(browser, `${server.origin}/`);
    try {
      await page.getByRole('heading', { level: 1, name: 'Welcome back.' }).waitFor();
      assert.equal(await titlebar(page), '64px');
      assert.equal(await storedZoom(page), '100');

      assert.equal(await press(page, 'Control+Equal'), true);
      assert.equal(await press(page, 'Control+Shift+Equal'), true, 'Ctrl+Shift+= types "+" and still zooms in');
      assert.equal(await storedZoom(page), '120');
      assert.ok(Math.abs(parseFloat(await titlebar(page)) - 64 / 1.2) < 1e-6);

      assert.equal(await press(page, 'Control+Alt+Equal'), false);
      assert.equal(await storedZoom(page), '120');

      await page.reload();
      await page.getByRole('heading', { level: 1, name: 'Welcome back.' }).waitFor();
      assert.equal(await storedZoom(page), '120');
      assert.ok(Math.abs(parseFloat(await titlebar(page)) - 64 / 1.2) < 1e-6);

      for (let i = 0; i < 8; i += 1) await press(page, 'Control+Minus');
      assert.equal(await storedZoom(page), '75');
      assert.equal(await press(page, 'Control+Minus'), true, 'suppressed at the limit too');
      assert.ok(Math.abs(parseFloat(await titlebar(page)) - 64 / 0.75) < 1e-6);

      await press(page, 'Control+Digit0');
      assert.equal(await storedZoom(page), '100');
      assert.equal(await titlebar(page), '64px');
    } finally {
      await context.close();
    }
  });

  it('falls back to 100 for a stored value out of range', async () => {
    const { context, page } = await openPage(browser, undefined, {
      storageState: {
        cookies: [],
        origins: [{ origin: server.origin, localStorage: [{ name: 'venna-desktop-zoom', value: '151' }] }],
      },
    });
    try {
      await page.goto(`${server.origin}/`);
      await page.getByRole('heading', { level: 1, name: 'Welcome back.' }).waitFor();
      assert.equal(await storedZoom(page), '100');
      assert.equal(await titlebar(page), '64px');
    } finally {
      await context.close();
    }
  });
});
