// Time to draw a week of 400 timed events, from the view's own performance
// marks ("calendar-view-drawn", set when a render with a new day set or event
// count is committed). Prints the median over RUNS (default 10) of:
//   - navigation → week drawn, without a saved snapshot (the feed comes from the service);
//   - navigation → week drawn, from the saved snapshot (before the network answers);
//   - next-week swipe → next week drawn, inside the loaded range (no request).
// The user, the service and the web build are made afresh in temp dirs.
import { PER_WEEK, machine, median, monday, nextMonday, openBusyWeeks } from './weekCalendar.mjs';

const RUNS = Number(process.env.RUNS || 10);

/** Waits until the view has committed the week starting at `firstDay` with all its events. */
function drawn(page, firstDay) {
  return page.waitForFunction(
    ({ firstDay, count }) => {
      const mark = performance.getEntriesByName('calendar-view-drawn').at(-1);
      return mark && mark.detail.firstDay === firstDay && mark.detail.events === count ? mark.startTime : false;
    },
    { firstDay, count: PER_WEEK },
    { timeout: 60_000, polling: 'raf' },
  ).then((handle) => handle.jsonValue());
}

const { page, close } = await openBusyWeeks('bench-render');
try {
  let feedRequests = 0;
  page.on('request', (request) => {
    // The calendar's own feed; the status-bar refresher asks the same path without the overview.
    const url = new URL(request.url());
    if (url.pathname === '/api/google/events' && url.searchParams.get('overview') === 'extended') feedRequests += 1;
  });

  const cold = [];
  const warm = [];
  for (let i = 0; i < RUNS; i += 1) {
    await page.evaluate(() => {
      for (const key of Object.keys(localStorage)) if (key.startsWith('venna:calendar:v1:')) localStorage.removeItem(key);
    });
    await page.reload();
    cold.push(await drawn(page, monday));
    // Wait until the snapshot is saved, then navigate again to paint from it.
    await page.waitForFunction(() => Object.keys(localStorage).some((key) => key.startsWith('venna:calendar:v1:')));
    await page.reload();
    warm.push(await drawn(page, monday));
  }

  await page.getByRole('group', { name: /^Bench a 0,/ }).waitFor();
  const switches = [];
  const requestsBefore = feedRequests;
  for (let i = 0; i < RUNS; i += 1) {
    // More than the detector's 280 ms between steps, so each swipe counts.
    await page.waitForTimeout(350);
    const started = await page.evaluate(() => {
      const mark = performance.mark('bench-switch');
      document.querySelector('.calendar-main').dispatchEvent(
        new WheelEvent('wheel', { deltaX: 120, bubbles: true, cancelable: true }),
      );
      return mark.startTime;
    });
    switches.push((await drawn(page, nextMonday)) - started);
    await page.getByRole('button', { name: 'Today' }).click();
    await drawn(page, monday);
  }

  console.log(`calendar week render, ${PER_WEEK} timed events, ${RUNS} runs, ${machine()}`);
  console.log(`navigation → week drawn, feed from the service: median ${median(cold).toFixed(1)} ms`);
  console.log(`navigation → week drawn, from the saved snapshot: median ${median(warm).toFixed(1)} ms`);
  console.log(`swipe → next week drawn (loaded range): median ${median(switches).toFixed(1)} ms`);
  console.log(`calendar feed requests during the switches: ${feedRequests - requestsBefore}`);
} finally {
  await close();
}
