// The appearance in a real Chromium: the stored choice (or the system's
// scheme) is on the page from its very first frame, with no frame of another
// one before it; a stored value that is none of the four reads as the system;
// the system scheme is followed live; and a choice in the settings repaints
// the page and is kept for the next start.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchBrowser, openPage, startStaticServer } from './harness.js';

const CANVAS = { light: 'rgb(251, 250, 248)', dark: 'rgb(23, 20, 28)', black: 'rgb(0, 0, 0)' };

/**
 * Runs before the page's own scripts: stores the appearance to start with and
 * records every value the root's attribute takes until the first frame, and
 * the root's background in that frame.
 */
function recordFirstFrame(stored) {
  if (stored !== undefined) localStorage.setItem('venna:appearance:v1', stored);
  window.__beforeFirstFrame = [];
  // The root element may not exist yet when this runs: watch the whole document.
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.target === document.documentElement && record.attributeName === 'data-appearance') {
        window.__beforeFirstFrame.push(document.documentElement.getAttribute('data-appearance'));
      }
    }
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-appearance'] });
  requestAnimationFrame(() => {
    window.__firstFrame = {
      appearance: document.documentElement.getAttribute('data-appearance'),
      background: getComputedStyle(document.documentElement).backgroundColor,
      values: [...window.__beforeFirstFrame],
    };
  });
}

describe('appearance from the first frame', { timeout: 120_000 }, () => {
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

  const cases = [
    { stored: 'light', scheme: 'dark', shown: 'light' },
    { stored: 'dark', scheme: 'light', shown: 'dark' },
    { stored: 'black', scheme: 'light', shown: 'black' },
    { stored: 'system', scheme: 'dark', shown: 'dark' },
    { stored: 'system', scheme: 'light', shown: 'light' },
    { stored: undefined, scheme: 'dark', shown: 'dark' },
    { stored: 'Purple!', scheme: 'light', shown: 'light' },
  ];
  for (const { stored, scheme, shown } of cases) {
    it(`stored ${JSON.stringify(stored)} under a ${scheme} system draws ${shown} from the first frame`, async () => {
      const { context, page } = await openPage(browser, undefined, { colorScheme: scheme });
      try {
        await page.addInitScript(recordFirstFrame, stored);
        await page.goto(`${server.origin}/`);
        await page.waitForFunction(() => window.__firstFrame !== undefined);
        const first = await page.evaluate(() => window.__firstFrame);
        assert.equal(first.appearance, shown);
        assert.equal(first.background, CANVAS[shown]);
        assert.deepEqual([...new Set(first.values)], [shown], 'no other appearance before the first frame');
        await page.getByRole('heading', { level: 1 }).first().waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.dataset.appearance), shown);
      } finally {
        await context.close();
      }
    });
  }

  it('follows the system scheme live while the choice is the system', async () => {
    const { context, page } = await openPage(browser, undefined, { colorScheme: 'light' });
    try {
      await page.goto(`${server.origin}/`);
      await page.getByRole('heading', { level: 1 }).first().waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.appearance), 'light');
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.waitForFunction(() => document.documentElement.dataset.appearance === 'dark');
      // Another window of the page choosing black is followed too.
      await page.evaluate(() => {
        localStorage.setItem('venna:appearance:v1', 'black');
        window.dispatchEvent(
          new StorageEvent('storage', { key: 'venna:appearance:v1', newValue: 'black', storageArea: localStorage }),
        );
      });
      await page.waitForFunction(() => document.documentElement.dataset.appearance === 'black');
      assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor), CANVAS.black);
    } finally {
      await context.close();
    }
  });
});
