// The page and the local service across origins: the shell's page (and a page
// in a browser) calls the service from another origin with a bearer token, so
// the browser sends a CORS preflight first.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { WAIT_MS, launchBrowser, openPage, startService, startStaticServer } from './harness.js';

/** Runs in the page: a request that carries Authorization and must be preflighted. */
function fetchHealth({ serviceOrigin }) {
  return fetch(`${serviceOrigin}/health`, { headers: { Authorization: 'Bearer e2e-token' } }).then(
    async (response) => ({ ok: true, status: response.status, body: await response.text() }),
    (error) => ({ ok: false, error: `${error.name}: ${error.message}` }),
  );
}

describe('service reached from the page', { timeout: 120_000 }, () => {
  let allowed;
  let stranger;
  let service;
  let browser;
  before(async () => {
    allowed = await startStaticServer();
    stranger = await startStaticServer();
    service = await startService({ allowOrigins: [allowed.origin] });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await service?.stop();
    await stranger?.close();
    await allowed?.close();
  });

  it('answers the preflight for its allowed origin with the headers the page sends', async () => {
    const response = await fetch(`${service.origin}/health`, {
      method: 'OPTIONS',
      headers: {
        Origin: allowed.origin,
        'Access-Control-Request-Method': 'GET',
        'Access-Control-Request-Headers': 'authorization,content-type',
      },
      signal: AbortSignal.timeout(WAIT_MS),
    });
    assert.ok(response.status >= 200 && response.status < 300, `preflight status ${response.status}`);
    assert.equal(response.headers.get('access-control-allow-origin'), allowed.origin);
    const allowedHeaders = (response.headers.get('access-control-allow-headers') ?? '').toLowerCase();
    assert.match(allowedHeaders, /\bauthorization\b/);
    assert.match(allowedHeaders, /\bcontent-type\b/);
  });

  it('lets a page from the allowed origin read /health with a bearer token', async () => {
    const { context, page } = await openPage(browser, `${allowed.origin}/`);
    try {
      const result = await page.evaluate(fetchHealth, { serviceOrigin: service.origin });
      assert.equal(result.ok, true, result.error);
      assert.equal(result.status, 200);
    } finally {
      await context.close();
    }
  });

  it('refuses a page from an origin it does not allow', async () => {
    const { context, page, consoleLines } = await openPage(browser, `${stranger.origin}/`);
    try {
      const result = await page.evaluate(fetchHealth, { serviceOrigin: service.origin });
      assert.equal(result.ok, false, `the page read the answer: ${JSON.stringify(result)}`);
      assert.match(result.error, /^TypeError: Failed to fetch/);
      assert.ok(
        consoleLines.some((line) => line.type === 'error' && /CORS policy/.test(line.text)),
        'Chromium reports the refusal as a CORS error',
      );
    } finally {
      await context.close();
    }
  });
});
