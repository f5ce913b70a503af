// Time to draw a week of 400 timed events (EVENTS=n for another count), from
// the view's own performance mark "calendar-view-drawn", which it sets once a
// render with a new day set or event count has been painted (in a task after
// the next animation frame, not at React's commit). Prints the median over
// RUNS (default 10) of:
//   - navigation → week drawn, without a saved snapshot (the feed comes from the service);
//   - navigation → week drawn, from the saved snapshot (before the network answers);
//   - next-week swipe → next week drawn, inside the loaded range (no request).
// PROFILE=1 also prints the functions with the most self time in the snapshot
// navigations and in the swipes (CDP sampling profiler, unminified build);
// TRACE=dir writes Chromium traces of both for the performance panel.
// The user, the service and the web build are made afresh in temp dirs.
import {
  PROFILE,
  eventsPerWeek,
  machine,
  median,
  monday,
  nextMonday,
  openBusyWeeks,
  printProfile,
  profileTop,
  traced,
} from './weekCalendar.mjs';

const RUNS = Number(process.env.RUNS || 10);
const PER_WEEK = eventsPerWeek(400);

/** Waits until the view has painted the week starting at `firstDay` with all its events. */
function drawn(page, firstDay) {
  return page
    .waitForFunction(
      ({ firstDay, count }) => {
        const mark = performance.getEntriesByName('calendar-view-drawn').at(-1);
        return mark && mark.detail.firstDay === firstDay && mark.detail.events === count ? mark.startTime : false;
      },
      { firstDay, count: PER_WEEK },
      { timeout: 60_000, polling: 'raf' },
    )
    .then((handle) => handle.jsonValue());
}

const isCalendarFeed = (url) =>
  url.pathname === '/api/google/events' && url.searchParams.get('overview') === 'extended';
/** Optionally under the profiler and the tracer. */
const measured = async (browser, page, name, action) => {
  if (!PROFILE) return traced(browser, page, `${name}.json`, action);
  let top;
  await traced(browser, page, `${name}.json`, async () => {
    top = await profileTop(page, action, 15, `${name}.cpuprofile`);
  });
  return top;
};

const { page, browser, close } = await openBusyWeeks('bench-render', PER_WEEK);
try {
  let feedRequests = 0;
  page.on('request', (request) => {
    // The calendar's own feed; the status-bar refresher asks the same path without the overview.
    if (isCalendarFeed(new URL(request.url()))) feedRequests += 1;
  });

  const cold = [];
  for (let i = 0; i < RUNS; i += 1) {
    await page.evaluate(() => {
      for (const key of Object.keys(localStorage))
        if (key.startsWith('venna:calendar:v1:')) localStorage.removeItem(key);
    });
    await page.reload();
    cold.push(await drawn(page, monday));
    // Wait until the snapshot is saved, so the next navigation can paint from it.
    await page.waitForFunction(() => Object.keys(localStorage).some((key) => key.startsWith('venna:calendar:v1:')));
  }

  const warm = [];
  let answered;
  const warmTop = await measured(browser, page, 'navigation-from-snapshot', async () => {
    for (let i = 0; i < RUNS; i += 1) {
      answered = page.waitForResponse((response) => isCalendarFeed(new URL(response.url())), { timeout: 60_000 });
      await page.reload();
      warm.push(await drawn(page, monday));
      await answered;
    }
  });
  // The switches below stay inside the range the service has answered for,
  // so they must not start before that answer is applied.
  await (await answered).finished();
  await page.getByRole('group', { name: /^Bench a 0,/ }).waitFor();
  await page.waitForTimeout(500);

  const switches = [];
  const requestsBefore = feedRequests;
  const switchTop = await measured(browser, page, 'swipe', async () => {
    for (let i = 0; i < RUNS; i += 1) {
      // More than the detector's 280 ms between steps, so each swipe counts.
      await page.waitForTimeout(350);
      const started = await page.evaluate(() => {
        const mark = performance.mark('bench-switch');
        document
          .querySelector('.calendar-main')
          .dispatchEvent(new WheelEvent('wheel', { deltaX: 120, bubbles: true, cancelable: true }));
        return mark.startTime;
      });
      switches.push((await drawn(page, nextMonday)) - started);
      await page.getByRole('button', { name: 'Today' }).click();
      await drawn(page, monday);
    }
  });

  console.log(
    `calendar week render, ${PER_WEEK} timed events, ${RUNS} runs, ${machine()}${PROFILE ? ', profiled' : ''}`,
  );
  console.log(`navigation → week drawn, feed from the service: median ${median(cold).toFixed(1)} ms`);
  console.log(`navigation → week drawn, from the saved snapshot: median ${median(warm).toFixed(1)} ms`);
  console.log(`swipe → next week drawn (loaded range): median ${median(switches).toFixed(1)} ms`);
  console.log(`calendar feed requests during the switches: ${feedRequests - requestsBefore}`);
  if (warmTop) printProfile(`${RUNS} navigations from the saved snapshot (until the service answers)`, warmTop);
  if (switchTop) printProfile(`${RUNS} swipes to the next week and back with "Today"`, switchTop);
} finally {
  await close();
}
