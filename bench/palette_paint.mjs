// In Chromium against the real service with the shared data set imported: from
// Ctrl+K to the first frame that shows the palette's first result, and from a
// press on an appearance button in the settings to the first frame drawn in
// the new appearance. Prints the median and the slowest of RUNS (20) each.
//   node bench/palette_paint.mjs   (build the service first; uses build/plumdial-service)
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import {
  buildWebInto,
  importCalendar,
  launchBrowser,
  openPage,
  signUp,
  startService,
  startStaticServer,
} from '../e2e/browser/harness.js';

const RUNS = Number(process.env.RUNS || 20);
const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, slowest ${sorted.at(-1).toFixed(1)} ms`;
};

const webDir = await mkdtemp(path.join(os.tmpdir(), 'plumdial-web-'));
const dataDir = await mkdtemp(path.join(os.tmpdir(), 'plumdial-data-'));
const server = await startStaticServer({ dir: webDir });
const service = await startService({ allowOrigins: [server.origin] });
const browser = await launchBrowser();
try {
  await buildWebInto(webDir, service.origin);
  execFileSync('python3', ['bench/gen_dataset.py', '--out', dataDir]);
  const { context, page } = await openPage(browser, `${server.origin}/`, { viewport: { width: 1400, height: 900 } });
  const email = `paint-${process.pid}@example.com`;
  await signUp(page, email);
  await importCalendar(service, email, await readFile(path.join(dataDir, 'calendar.ics'), 'utf8'));
  await page.reload();
  await page.locator('.calendar-event').first().waitFor();

  const opened = [];
  for (let i = 0; i < RUNS; i += 1) {
    opened.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const start = performance.now();
            window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
            const look = () => {
              if (document.querySelector('.venna-command-option')) {
                requestAnimationFrame(() => resolve(performance.now() - start));
              } else {
                requestAnimationFrame(look);
              }
            };
            requestAnimationFrame(look);
          }),
      ),
    );
    await page.keyboard.press('Escape');
    await page.locator('.venna-command-dialog').waitFor({ state: 'detached' });
  }
  console.log(`palette: Ctrl+K → first result drawn: ${summary(opened)}`);

  await page.getByRole('button', { name: 'Open account settings' }).click();
  await page.getByRole('tab', { name: 'Preferences' }).click();
  const switched = [];
  for (let i = 0; i < RUNS; i += 1) {
    const name = i % 2 ? 'Light' : 'Dark';
    switched.push(
      await page.evaluate(
        (label) =>
          new Promise((resolve) => {
            const button = [...document.querySelectorAll('.settings-appearance button')].find((element) =>
              element.textContent?.includes(label),
            );
            const want = label.toLowerCase();
            const start = performance.now();
            button?.click();
            const look = () => {
              if (document.documentElement.dataset.appearance === want) {
                requestAnimationFrame(() => resolve(performance.now() - start));
              } else {
                requestAnimationFrame(look);
              }
            };
            look();
          }),
        name,
      ),
    );
  }
  console.log(`appearance: press → repainted: ${summary(switched)}`);
  await context.close();
} finally {
  await browser.close();
  await service.stop();
  await server.close();
  await rm(webDir, { recursive: true, force: true });
  await rm(dataDir, { recursive: true, force: true });
}
