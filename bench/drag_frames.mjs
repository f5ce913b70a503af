// Frame pacing while an event is dragged across a week of 1,000 timed events
// (EVENTS=n for another count, EVENTS=400 for the earlier figure):
// the pointer holds an event and sweeps it over the five day columns for two
// seconds with page.mouse moves, while the page records every
// requestAnimationFrame timestamp. Prints the median and p95 frame interval
// over all RUNS drags (default 3). Escape ends each drag, so nothing is saved.
// PROFILE=1 also prints the functions with the most self time during the drags
// (CDP sampling profiler, unminified build); TRACE=dir writes a Chromium trace.
// The user, the service and the web build are made afresh in temp dirs.
import {
  PROFILE,
  eventsPerWeek,
  machine,
  median,
  monday as mondayDate,
  openBusyWeeks,
  percentile,
  printProfile,
  profileTop,
  traced,
} from './weekCalendar.mjs';

const RUNS = Number(process.env.RUNS || 3);
const DRAG_MS = 2000;
const HOUR = 69;
const PER_WEEK = eventsPerWeek(1000);

const { page, browser, close } = await openBusyWeeks('bench-drag', PER_WEEK);
try {
  await page.reload();
  // Monday's first event, or with more lanes than a column draws, Monday's
  // first box that is drawn at all (the rest of its cluster sits behind "+N").
  const first = page.getByRole('group', { name: /^Bench a 0,/ });
  const monday = page.locator(`.calendar-event[data-date="${mondayDate}"]`).first();
  await monday.waitFor();
  const held = (await first.count()) > 0 ? first : monday;
  const drawnEvents = await page.locator('.calendar-event').count();

  const intervals = [];
  let moves = 0;
  const drags = async () => {
    for (let run = 0; run < RUNS; run += 1) {
      await page.locator('.calendar-grid-scroller').evaluate((scroller, top) => {
        scroller.scrollTop = top;
      }, 6.5 * HOUR);
      const surface = await page.locator('.calendar-grid-surface').boundingBox();
      const scroller = await page.locator('.calendar-grid-scroller').boundingBox();
      const box = await held.boundingBox();
      const start = { x: box.x + box.width / 2, y: box.y + Math.min(box.height / 2, 10) };

      await page.evaluate(() => {
        const frames = [];
        window.__dragFrames = frames;
        const tick = (time) => {
          if (window.__dragFrames !== frames) return;
          frames.push(time);
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      const began = Date.now();
      for (let elapsed = 0; elapsed < DRAG_MS; elapsed = Date.now() - began) {
        // Monday to Friday and back once, drifting down and up by two hours.
        const phase = elapsed / DRAG_MS;
        const across = 0.5 - 0.5 * Math.cos(phase * 2 * Math.PI);
        const x = surface.x + surface.width * (0.1 + 0.8 * across);
        const y = Math.min(scroller.y + scroller.height - 10, start.y + 2 * HOUR * Math.sin(phase * Math.PI));
        await page.mouse.move(x, y);
        moves += 1;
      }
      await page.keyboard.press('Escape');
      await page.mouse.up();
      const frames = await page.evaluate(() => {
        const frames = window.__dragFrames;
        window.__dragFrames = null;
        return frames;
      });
      for (let i = 1; i < frames.length; i += 1) intervals.push(frames[i] - frames[i - 1]);
      await page.waitForTimeout(300);
    }
  };
  // The renderer's own tally of main-thread work (script, style, layout and
  // the rest of each task): the frame intervals only show whether a frame was
  // missed, this shows how much of each frame the drag used.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const work = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const value = (name) => (metrics.find((metric) => metric.name === name)?.value ?? 0) * 1000;
    return {
      task: value('TaskDuration'),
      script: value('ScriptDuration'),
      style: value('RecalcStyleDuration'),
      layout: value('LayoutDuration'),
    };
  };
  let top;
  const before = await work();
  await traced(browser, page, 'drag.json', async () => {
    if (PROFILE) top = await profileTop(page, drags, 15, 'drag.cpuprofile');
    else await drags();
  });

  console.log(
    `drag across the week, ${PER_WEEK} imported events (${drawnEvents} boxes drawn), ` +
      `${RUNS} drags of ${DRAG_MS} ms, ${machine()}`,
  );
  const after = await work();
  await cdp.detach();
  const frames = intervals.length + RUNS;
  const perFrame = (name) => ((after[name] - before[name]) / frames).toFixed(2);
  console.log(`pointer moves sent: ${moves}; frames: ${frames}`);
  console.log(
    `main-thread work per frame: ${perFrame('task')} ms ` +
      `(script ${perFrame('script')}, style ${perFrame('style')}, layout ${perFrame('layout')})`,
  );
  console.log(
    `frame interval: median ${median(intervals).toFixed(1)} ms, p95 ${percentile(intervals, 0.95).toFixed(1)} ms, ` +
      `p99 ${percentile(intervals, 0.99).toFixed(1)} ms, longest ${Math.max(...intervals).toFixed(1)} ms`,
  );
  // At 60 Hz every frame is 16.67 ms, which the page's clock (0.1 ms steps) reads as 16.6, 16.7
  // or 16.8; a frame missed shows as 33.3 ms or more.
  console.log(`frames missed: ${intervals.filter((ms) => ms > 25).length} of ${intervals.length}`);
  if (top) printProfile(`${RUNS} drags`, top);
} finally {
  await close();
}
