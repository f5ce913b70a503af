// The guest's booking page in Chromium over loopback: time to first byte and
// to interactive (DOMContentLoaded, the page's script having run), median and
// p99 over 50 loads of a link with 100 windows.
//
//   node bench/booking_page.mjs
import { launchBrowser, startService } from '../e2e/browser/harness.js';

const service = await startService({ allowOrigins: [] });
const browser = await launchBrowser();
try {
  const json = (path, body, token) =>
    fetch(`${service.origin}${path}`, {
      method: body ? 'POST' : 'GET',
      headers: {
        'Content-Type': 'application/json',
        ...(token
          ? { Authorization: `Bearer ${token}` }
          : { apikey: 'sb_publishable_qcVaUcLaskvqavYPMq5S3S6LorDdU7i' }),
      },
      body: body ? JSON.stringify(body) : undefined,
    }).then((r) => r.json());
  const { access_token: token } = await json('/auth/v1/signup', {
    email: 'bench@example.com',
    password: 'plum-bench-42',
  });
  const { calendars } = await json('/api/bookings/options', undefined, token);
  const day = Date.UTC(new Date().getUTCFullYear(), new Date().getUTCMonth(), new Date().getUTCDate()) + 86_400_000;
  const windows = Array.from({ length: 100 }, (_, i) => {
    const start = day + Math.round(i * 1.78 * 1440) * 60_000;
    return { start: new Date(start).toISOString(), end: new Date(start + 8 * 3_600_000).toISOString() };
  });
  const { url } = await json(
    '/api/bookings/links',
    {
      action: 'create',
      settings: {
        title: 'Bench',
        account_id: calendars[0].accountId,
        calendar_id: calendars[0].calendarId,
        conflict_calendars: [],
        duration_minutes: 30,
        timezone: 'Europe/Berlin',
        windows,
        notice_minutes: 0,
      },
    },
    token,
  );
  const page = await browser.newPage();
  const first = [];
  const interactive = [];
  for (let i = 0; i < 50; i += 1) {
    await page.goto(url, { waitUntil: 'domcontentloaded' });
    const t = await page.evaluate(() => {
      const [nav] = performance.getEntriesByType('navigation');
      return { first: nav.responseStart - nav.startTime, ready: nav.domContentLoadedEventEnd - nav.startTime };
    });
    first.push(t.first);
    interactive.push(t.ready);
  }
  const slots = await page.locator('input[name="slot"]').count();
  // The floor of a navigation here: the service's smallest answer.
  const floor = [];
  for (let i = 0; i < 20; i += 1) {
    await page.goto(`${service.origin}/health`);
    floor.push(await page.evaluate(() => performance.getEntriesByType('navigation')[0].responseStart));
  }
  const at = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.ceil(q * list.length) - 1)];
  console.log(`booking page, ${slots} slots, 50 loads in Chromium over loopback`);
  console.log(`first byte median ${at(first, 0.5).toFixed(1)} ms, p99 ${at(first, 0.99).toFixed(1)} ms`);
  console.log(`(a navigation to /health: first byte median ${at(floor, 0.5).toFixed(1)} ms)`);
  console.log(`interactive median ${at(interactive, 0.5).toFixed(1)} ms, p99 ${at(interactive, 0.99).toFixed(1)} ms`);
} finally {
  await browser.close();
  await service.stop();
}
