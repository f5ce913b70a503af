// What a new user meets in the first hour, in a real Chromium against the real
// service: undo that takes back one change and keeps a task made from a
// dropped event since (read back from the service), stepping through weeks
// and days by button and key, "+N" chips on a busy day that open the day lens
// at their time, secondary text that reads at 4.5:1 in every appearance, and a
// visible focus ring on every control the Tab key reaches.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  HOUR,
  ZONE,
  addDays,
  day,
  forgetCalendarSnapshots,
  icsCalendar,
  icsTimedEvent,
  importCalendar,
  openPage,
  signUp,
  todayIn,
  useWebStack,
} from './harness.js';

const TASKS_PATH = '/api/tasks';
const BUSY_DAY = day(1);
const STAGGERED_DAY = day(2);
const DROP_DAY = day(4);
const TOMORROW = addDays(todayIn(ZONE), 1);

const pad = (n) => String(n).padStart(2, '0');
const EVENTS = [
  // 25 at once: one cluster of 25 lanes.
  ...Array.from({ length: 25 }, (_, i) => ({
    uid: `busy-${i}@everyday.test`,
    title: `Busy ${pad(i + 1)}`,
    date: BUSY_DAY,
    start: 600,
    end: 660,
  })),
  // 50 one-hour events, a new one every ten minutes from 8 AM: six deep all day.
  ...Array.from({ length: 50 }, (_, i) => ({
    uid: `staggered-${i}@everyday.test`,
    title: `Staggered ${pad(i + 1)}`,
    date: STAGGERED_DAY,
    start: 480 + 10 * i,
    end: 540 + 10 * i,
  })),
  { uid: 'drop@everyday.test', title: 'Drop me', date: DROP_DAY, start: 13 * 60, end: 14 * 60 },
  // "Coming up" always has a day with a date to read.
  { uid: 'tomorrow@everyday.test', title: 'Tomorrow’s call', date: TOMORROW, start: 17 * 60, end: 17 * 60 + 30 },
];

const calendarText = () => icsCalendar(EVENTS.flatMap((event) => icsTimedEvent({ ...event, zone: ZONE })));

const headerDates = (page) =>
  page.$$eval('.calendar-day-header', (buttons) => buttons.map((button) => button.dataset.date));

/** The next task change (POST) the service answered, with its body. */
function nextTaskChange(page) {
  return page
    .waitForResponse(
      (response) => new URL(response.url()).pathname === TASKS_PATH && response.request().method() === 'POST',
    )
    .then(async (response) => {
      assert.equal(response.status(), 200, await response.text());
      return response.request().postDataJSON();
    });
}

/** The service's own task list, read with the page's session as any client would. */
async function serviceTasks(page, serviceOrigin) {
  const token = await page.evaluate(() => JSON.parse(localStorage.getItem('venna-desktop-auth')).access_token);
  const response = await fetch(`${serviceOrigin}${TASKS_PATH}`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(response.status, 200);
  return (await response.json()).tasks;
}

/**
 * WCAG contrast of an element's text (or of another colour it draws, such as
 * its focus ring) against what lies under it, read from the page's computed
 * styles: the colour over the first opaque background up its ancestors,
 * translucent ones blended on the way.
 */
function contrastInPage(element, colour = getComputedStyle(element).color, ground = element) {
  const parse = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a),
    g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a),
    a: 1,
  });
  const layers = [];
  for (let node = ground; node; node = node.parentElement) {
    const background = parse(getComputedStyle(node).backgroundColor);
    if (background.a > 0) layers.push(background);
    if (background.a >= 1) break;
  }
  let under = { r: 255, g: 255, b: 255, a: 1 };
  if (layers.at(-1)?.a >= 1) under = layers.pop();
  for (const layer of layers.reverse()) under = over(layer, under);
  let opacity = 1;
  for (let node = element; node; node = node.parentElement) opacity *= Number(getComputedStyle(node).opacity);
  const ink = parse(colour);
  const text = over({ ...ink, a: ink.a * opacity }, under);
  const luminance = ({ r, g, b }) => {
    const channel = (c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const [light, dark] = [luminance(text), luminance(under)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

/**
 * Waits until the grid's event boxes have finished fading in (a mode change
 * draws some afresh): contrast is judged on what stays on screen, not on a
 * box caught halfway through its entrance.
 */
function boxesSettled(page) {
  return page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.target?.closest?.('.calendar-grid-surface'))
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
}

/**
 * The focused element (tag and classes) and the contrast of its focus ring
 * against what the ring is drawn over, 0 when it has none; null on the body.
 */
function focusedRing(page) {
  return page.evaluate((source) => {
    const element = document.activeElement;
    if (!element || element === document.body) return null;
    const contrast = new Function(`return (${source})`)();
    const style = getComputedStyle(element);
    const name = `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}`;
    // A ring is a solid outline of 2 px or more, or a shadow that only spreads
    // (0 0 0 2px) outwards; an inset accent bar is none. Either needs 3:1
    // against what it is drawn over: the element itself for an outline
    // drawn inside it, else what lies around it.
    const around = element.parentElement ?? element;
    const rings = [];
    if (style.outlineStyle === 'solid' && parseFloat(style.outlineWidth) >= 2) {
      rings.push([style.outlineColor, parseFloat(style.outlineOffset) < 0 ? element : around]);
    }
    for (const [, colour, x, y, blur, spread, inset] of style.boxShadow.matchAll(
      /(rgba?\([^)]*\)) (-?[\d.]+)px (-?[\d.]+)px (-?[\d.]+)px (-?[\d.]+)px( inset)?/g,
    )) {
      if (!inset && Number(x) === 0 && Number(y) === 0 && Number(blur) === 0 && Number(spread) >= 2) {
        rings.push([colour, around]);
      }
    }
    const ratio = Math.max(0, ...rings.map(([colour, ground]) => contrast(element, colour, ground)));
    return { name, visible: element.matches(':focus-visible'), ratio };
  }, contrastInPage.toString());
}

describe('everyday use in a browser', { timeout: 300_000 }, () => {
  let context;
  let page;
  let pageErrors;
  const email = `everyday-${process.pid}@example.com`;

  // Registered first, so the page closes before the browser does.
  after(async () => {
    await context?.close();
  });
  const stack = useWebStack();
  before(async () => {
    ({ context, page, pageErrors } = await openPage(stack.browser, `${stack.server.origin}/`, {
      viewport: { width: 1400, height: 900 },
      timezoneId: ZONE,
    }));
    await signUp(page, email);
    await importCalendar(stack.service, email, calendarText());
    await forgetCalendarSnapshots(page);
    // The task list's import answers before any change is watched for, so a
    // change's answer is never mistaken for it.
    const imported = page.waitForResponse((response) => new URL(response.url()).pathname === TASKS_PATH);
    await page.reload();
    await imported;
    await page.locator('.calendar-event[aria-label^="Drop me, "]').waitFor();
  });

  it('undoes a hand-made task and keeps the task made from an event dropped since, in the service too', async () => {
    const tasks = page.getByRole('region', { name: 'Your tasks' });
    await tasks.getByRole('button', { name: 'Create a task' }).click();
    const editor = page.getByRole('dialog', { name: 'New task' });
    await editor.getByPlaceholder('What’s the plan?').fill('Water the plants');
    let change = nextTaskChange(page);
    await editor.getByRole('button', { name: 'Save task' }).click();
    const [handMade] = (await change).upserts;
    await editor.waitFor({ state: 'detached' });

    // The event goes to the task list: it is deleted, a task takes its place, no undo step.
    const box = page.locator('.calendar-event[aria-label^="Drop me, "]');
    await page.locator('.calendar-grid-scroller').evaluate((scroller, top) => {
      scroller.scrollTop = top;
    }, 11 * HOUR);
    const sidebar = await page
      .getByRole('complementary', { name: 'Calendar overview and upcoming events' })
      .boundingBox();
    change = nextTaskChange(page);
    // hover() waits until the event itself takes the pointer (the task
    // editor's closing fade may still cover the grid), so the press starts
    // a move of this event and nothing else.
    await box.hover();
    await page.mouse.down();
    await page.mouse.move(sidebar.x + sidebar.width / 2, sidebar.y + sidebar.height / 2, { steps: 12 });
    await page.locator('.calendar-view.is-task-drop-target').waitFor();
    await page.mouse.up();
    const [fromEvent] = (await change).upserts;
    assert.equal(fromEvent.title, 'Drop me');
    await page.getByRole('status').filter({ hasText: 'Drop me moved to your tasks.' }).waitFor();

    change = nextTaskChange(page);
    await page.keyboard.press('Control+z');
    assert.deepEqual(await change, { upserts: [], deletes: [handMade.id] });
    await page.getByRole('status').filter({ hasText: 'Task change undone.' }).waitFor();

    assert.deepEqual(
      (await serviceTasks(page, stack.service.origin)).map((task) => [task.id, task.title]),
      [[fromEvent.id, 'Drop me']],
    );
    assert.deepEqual(await tasks.locator('.sidebar-task-title').allTextContents(), ['Drop me']);
  });

  it('steps by week with Next week and PageDown, back with Alt+Left and PageUp, and by day in the day view', async () => {
    const week = (n) => [0, 1, 2, 3, 4].map((i) => day(7 * n + i));
    assert.deepEqual(await headerDates(page), week(0));
    await page.getByRole('button', { name: 'Next week' }).click();
    assert.deepEqual(await headerDates(page), week(1));
    await page.keyboard.press('PageDown');
    assert.deepEqual(await headerDates(page), week(2));
    await page.keyboard.press('Alt+ArrowLeft');
    assert.deepEqual(await headerDates(page), week(1));
    await page.keyboard.press('PageUp');
    assert.deepEqual(await headerDates(page), week(0));

    await page.getByRole('button', { name: 'Open day lens for', exact: false }).first().focus();
    await page.keyboard.press('1');
    const shown = (await headerDates(page))[0];
    await page.getByRole('button', { name: 'Next day' }).click();
    assert.deepEqual(await headerDates(page), [addDays(shown, 1)]);
    await page.keyboard.press('Alt+ArrowRight');
    assert.deepEqual(await headerDates(page), [addDays(shown, 2)]);

    // Typing in a field keeps PageDown for the field.
    await page.getByRole('button', { name: 'Create a task' }).click();
    const editor = page.getByRole('dialog', { name: 'New task' });
    await editor.getByPlaceholder('What’s the plan?').press('PageDown');
    await editor.getByRole('button', { name: 'Cancel' }).click();
    await editor.waitFor({ state: 'detached' });
    assert.deepEqual(await headerDates(page), [addDays(shown, 2)]);

    await page.getByRole('button', { name: 'Today' }).click();
    await page.getByRole('combobox', { name: 'Calendar view' }).selectOption('Week');
    assert.deepEqual(await headerDates(page), week(0));
  });

  it('shows “+N” chips on busy days, draws no box too narrow for a title, and opens the day lens at the chip’s time', async () => {
    await page.locator('.calendar-grid-scroller').evaluate((scroller, top) => {
      scroller.scrollTop = top;
    }, 7 * HOUR);
    for (const [date, prefix, total] of [
      [BUSY_DAY, 'Busy', 25],
      [STAGGERED_DAY, 'Staggered', 50],
    ]) {
      const { boxes, chips, column } = await page.evaluate(
        ([wanted, title]) => {
          const rect = (element) => {
            const { left, right, top, bottom } = element.getBoundingClientRect();
            return { left, right, top, bottom };
          };
          return {
            column: document.querySelector(`.calendar-day-column[data-date="${wanted}"]`).getBoundingClientRect().width,
            boxes: [
              ...document.querySelectorAll(`.calendar-event[data-date="${wanted}"][aria-label^="${title} "]`),
            ].map(rect),
            chips: [...document.querySelectorAll(`.calendar-more-events[data-date="${wanted}"]`)].map((chip) => ({
              label: chip.getAttribute('aria-label'),
              text: chip.textContent,
              ...rect(chip),
            })),
          };
        },
        [date, prefix],
      );
      assert.ok(column < 25 * 48, `the ${Math.round(column)} px column cannot hold 25 lanes`);
      assert.ok(chips.length > 0, `${date} shows a chip`);
      let hidden = 0;
      for (const chip of chips) {
        const match = /^Show (\d+) more events at (\d{1,2}(?::\d{2})? [AP]M)$/.exec(chip.label);
        assert.ok(match, chip.label);
        assert.equal(chip.text, `+${match[1]}`);
        hidden += Number(match[1]);
        for (const box of boxes) {
          const sideBySide = box.right <= chip.left + 0.5 || chip.right <= box.left + 0.5;
          const apart = box.bottom <= chip.top + 0.5 || chip.bottom <= box.top + 0.5;
          assert.ok(sideBySide || apart, 'a chip never covers a drawn event');
        }
      }
      assert.equal(boxes.length + hidden, total, 'every event is drawn or counted in a chip');
      for (const box of boxes) assert.ok(box.right - box.left >= 40, `a box of ${box.right - box.left} px`);
      for (const a of boxes) {
        for (const b of boxes) {
          if (a === b || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5) continue;
          assert.ok(a.right <= b.left + 0.5 || b.right <= a.left + 0.5, 'overlapping events are drawn side by side');
        }
      }
    }

    const chip = page.locator(`.calendar-more-events[data-date="${BUSY_DAY}"]`);
    assert.match(await chip.getAttribute('aria-label'), / at 10 AM$/);
    await chip.click();
    const heading = new Date(`${BUSY_DAY}T12:00:00Z`).toLocaleDateString('en-US', {
      weekday: 'long',
      month: 'short',
      day: 'numeric',
      timeZone: 'UTC',
    });
    const lens = page.getByRole('dialog', { name: heading });
    await lens.waitFor();
    assert.match(await lens.locator('.day-lens-meta').textContent(), /^25 events · Europe\/Berlin$/);
    const focused = await page.evaluate(() => document.activeElement.getAttribute('aria-label'));
    assert.match(focused, /^Open Busy \d{2}, 10 AM to 11 AM, /);
    await page.keyboard.press('Escape');
    await lens.waitFor({ state: 'detached' });
  });

  it('gives small secondary text at least 4.5:1 against its background in light, dark and black', async () => {
    const SECONDARY = {
      'hour label': '.calendar-hour-label',
      'day header weekday': '.calendar-day-name',
      'day header count': '.calendar-day-count',
      'sidebar weekday head': '.sidebar-weekdays span',
      'open task count': '.sidebar-tasks-count',
      'agenda date': '.sidebar-agenda-date',
      'agenda time': '.sidebar-agenda-time',
      'agenda calendar': '.sidebar-agenda-calendar',
      'outside-month day': '.sidebar-day.is-outside',
      'today’s date': '.calendar-day-header.is-today .calendar-day-number',
      'chip count': '.calendar-more-events',
      'event time': '.calendar-event-time',
    };
    // Seven days, so today's column is there whatever the weekday.
    await page.keyboard.press('7');
    await boxesSettled(page);
    const failures = [];
    for (const appearance of ['light', 'dark', 'black']) {
      await page.evaluate((value) => {
        document.documentElement.dataset.appearance = value;
      }, appearance);
      for (const [name, selector] of Object.entries(SECONDARY)) {
        const element = page.locator(selector).first();
        assert.ok(await element.count(), `${name} (${selector}) is on the page`);
        const ratio = await element.evaluate(contrastInPage);
        if (ratio < 4.5) failures.push(`${appearance}: ${name} ${ratio.toFixed(2)}:1`);
      }
    }
    await page.evaluate(() => delete document.documentElement.dataset.appearance);
    await page.keyboard.press('5');
    await boxesSettled(page);
    assert.deepEqual(failures, []);
  });

  it('shows a solid focus ring on every control the Tab key reaches, in light, dark and black', async () => {
    const failures = [];
    const reached = new Set();
    for (const appearance of ['light', 'dark', 'black']) {
      await page.evaluate((value) => {
        document.documentElement.dataset.appearance = value;
      }, appearance);
      await page.locator('body').click({ position: { x: 700, y: 20 } });
      const seen = new Set();
      for (let press = 0; press < 260; press += 1) {
        await page.keyboard.press('Tab');
        const focus = await focusedRing(page);
        if (!focus || seen.has(focus.name)) continue;
        seen.add(focus.name);
        reached.add(focus.name);
        if (!focus.visible || focus.ratio < 3)
          failures.push(`${appearance}: ${focus.name} ring at ${focus.ratio.toFixed(2)}:1`);
      }
    }
    await page.evaluate(() => delete document.documentElement.dataset.appearance);
    assert.deepEqual(failures, []);
    for (const kind of [
      'button.calendar-step-button',
      'button.calendar-day-header',
      'div.calendar-event',
      'button.calendar-more-events',
    ]) {
      assert.ok(
        [...reached].some((name) => name.startsWith(kind)),
        `Tab reached ${kind}: ${[...reached].join(', ')}`,
      );
    }
    assert.deepEqual(pageErrors, []);
  });
});
