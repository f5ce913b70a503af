// The window's own controls and the surfaces that move the window, in the real shell under
// Xvfb: where GTK draws the controls for the desktop's decoration layout, what a click where
// they are drawn does, and that the page keeps its own controls clear of them and of the
// strip that moves the window. Clicks and drags are real pointer events (xdotool).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  Shell,
  clickAt,
  contentOrigin,
  controlsPlacement,
  itemShown,
  launchAgain,
  makeProfile,
  serviceSignUp,
  signInThroughPage,
  startStatusArea,
  visibleWindow,
  waitFor,
  windowGeometry,
  xdotool,
} from './harness.mjs';

const PASSWORD = 'plum-Tree-42!';
const CTRL = '\uE009';
const OPERABLE = 'button, input, select, textarea, a, [role="button"]';
// The controls keep this distance from the window's side, centred on the title bar's middle.
const INSET = 20;
const TITLE_BAR_MIDDLE = 32;

const LAYOUTS = [
  {
    name: "GTK's default decoration layout",
    layout: undefined, // "menu:minimize,maximize,close"
    left: ['menu'],
    right: ['minimize', 'maximize', 'close'],
  },
  {
    name: 'a left-hand decoration layout',
    layout: 'close,minimize,maximize:',
    left: ['close', 'minimize', 'maximize'],
    right: [],
  },
];

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
const middle = (rect) => rect.y + rect.height / 2;

// Every operable element the page shows, by its name, with the part of it that is on screen
// (scrolled containers clip their content).
const operableElements = (shell) =>
  shell.execute(
    `const shown = (element) => {
      let { left, top, right, bottom } = element.getBoundingClientRect();
      for (let box = element.parentElement; box; box = box.parentElement) {
        if (getComputedStyle(box).overflow === "visible") continue;
        const clip = box.getBoundingClientRect();
        [left, top, right, bottom] = [Math.max(left, clip.left), Math.max(top, clip.top),
          Math.min(right, clip.right), Math.min(bottom, clip.bottom)];
      }
      return right > left && bottom > top ? { x: left, y: top, width: right - left, height: bottom - top } : null;
    };
    return [...document.querySelectorAll(arguments[0])].flatMap((element) => {
      const rect = element.checkVisibility() && shown(element);
      const name = element.getAttribute("aria-label") || element.textContent.trim() || element.className;
      return rect ? [{ name, ...rect }] : [];
    })`,
    [OPERABLE],
  );

const monthShown = (shell) =>
  shell.execute("return document.querySelector('.sidebar-month-toggle').textContent.trim()");

async function buttonRect(shell, label) {
  return shell.execute(
    `const { x, y, width, height } =
    document.querySelector('button[aria-label="' + arguments[0] + '"]').getBoundingClientRect();
    return { x, y, width, height };`,
    [label],
  );
}

for (const { name, layout, left, right } of LAYOUTS) {
  describe(`the window's controls under ${name}`, () => {
    let profile;
    let statusArea;
    let shell;
    let placement;

    before(async () => {
      profile = makeProfile({ decorationLayout: layout });
      // A status area shows the app's item, so closing hides the window instead of quitting.
      statusArea = await startStatusArea(profile.env);
      shell = await Shell.start(profile);
      const email = `controls-${left.length}${right.length}-${process.pid}@example.com`;
      await serviceSignUp(email, PASSWORD);
      await signInThroughPage(shell, email, PASSWORD);
      await waitFor(() => shell.execute("return !!document.querySelector('.sidebar-month-toggle')"), {
        what: "the sidebar's month heading",
      });
      placement = await waitFor(
        async () => {
          const now = await controlsPlacement(shell);
          return now.buttons.length === left.length + right.length && now;
        },
        { what: 'the controls to be laid out' },
      );
    });

    after(async () => {
      await shell?.stop();
      await statusArea?.stop();
      profile?.remove();
    });

    test("sit on the layout's side, in its order, inset from the side and centred in the title bar", async (t) => {
      t.diagnostic(`controls in a ${placement.width} px wide page: ${JSON.stringify(placement)}`);
      const kinds = (group) =>
        placement.buttons.filter((button) => group && overlaps(button, group)).map((b) => b.kind);
      assert.deepEqual(kinds(placement.left), left);
      assert.deepEqual(kinds(placement.right), right);
      if (left.length) assert.equal(placement.left.x, INSET);
      else assert.equal(placement.left, null);
      if (right.length) assert.equal(placement.width - (placement.right.x + placement.right.width), INSET);
      else assert.equal(placement.right, null);
      for (const button of placement.buttons)
        assert.ok(Math.abs(middle(button) - TITLE_BAR_MIDDLE) <= 1, JSON.stringify(button));
    });

    // The controls are measured in screen pixels, the page in its own: at zoom z one page pixel
    // covers z/100 screen pixels.
    async function assertPageClear(zoom) {
      const groups = [placement.left, placement.right].filter(Boolean);
      const scale = (rect) => ({
        ...rect,
        x: (rect.x * zoom) / 100,
        y: (rect.y * zoom) / 100,
        width: (rect.width * zoom) / 100,
        height: (rect.height * zoom) / 100,
      });
      const elements = (await operableElements(shell)).map(scale);
      assert.ok(
        elements.some((element) => element.name === 'Next month'),
        'the sidebar is shown',
      );
      for (const element of elements)
        for (const group of groups)
          assert.ok(!overlaps(element, group), `${element.name} lies under the window's controls`);
      const strip = scale(
        await shell.execute(`const { x, y, width, height } =
        document.querySelector('.desktop-titlebar').getBoundingClientRect(); return { x, y, width, height };`),
      );
      for (const group of groups)
        assert.ok(!overlaps(strip, group), "the title strip lies under the window's controls");
    }

    test('the page keeps its own controls and its title strip clear of them', async () => {
      await assertPageClear(100);
    });

    test('and does so at any zoom', async () => {
      const zoomKey = (key) =>
        shell.keys(
          { type: 'keyDown', value: CTRL },
          { type: 'keyDown', value: key },
          { type: 'keyUp', value: key },
          { type: 'keyUp', value: CTRL },
        );
      try {
        for (const [key, zoom] of [
          ['=', 110],
          ['=', 120],
          ['=', 130],
          ['=', 140],
          ['=', 150],
          ['0', 100],
          ['-', 90],
          ['-', 80],
          ['-', 75],
        ]) {
          await zoomKey(key);
          await waitFor(() => shell.execute(`return localStorage.getItem("venna-desktop-zoom") === "${zoom}"`), {
            what: `zoom ${zoom}`,
          });
          if (zoom === 150 || zoom === 75) await assertPageClear(zoom);
        }
      } finally {
        await zoomKey('0');
      }
    });

    test('clicking "Next month" turns the month and leaves the window where it is', async () => {
      const win = await visibleWindow();
      const before = await windowGeometry(win);
      const month = await monthShown(shell);
      await clickAt(shell, await buttonRect(shell, 'Next month'), win);
      await waitFor(async () => (await monthShown(shell)) !== month, { what: `the month after ${month}` });
      // Once more, so that a click which only looked right cannot pass by luck.
      const second = await monthShown(shell);
      await clickAt(shell, await buttonRect(shell, 'Next month'), win);
      await waitFor(async () => (await monthShown(shell)) !== second, { what: `the month after ${second}` });
      assert.deepEqual(await windowGeometry(win), before);
    });

    test("a press and drag on the title strip's free part moves the window", async () => {
      const win = await visibleWindow();
      const before = await windowGeometry(win);
      // A point of the strip over nothing operable (the strip itself takes no presses).
      const point = await shell.execute(
        `const strip = document.querySelector('.desktop-titlebar').getBoundingClientRect();
        for (let y = strip.top + 4; y < strip.bottom; y += 4)
          for (let x = strip.left + 4; x < strip.right; x += 4) {
            const under = document.elementFromPoint(x, y);
            if (under && !under.closest(arguments[0])) return { x, y };
          }
        return null;`,
        [OPERABLE],
      );
      assert.ok(point, 'the title strip has a free part');
      const origin = await contentOrigin(shell, win);
      const [x, y] = [Math.round(origin.x + point.x), Math.round(origin.y + point.y)];
      await xdotool('mousemove', String(x), String(y), 'mousedown', '1');
      // The page asks the shell to start the move on its mouse-down; let that arrive.
      await new Promise((resolve) => setTimeout(resolve, 300));
      for (const step of [10, 20, 30, 40]) await xdotool('mousemove', '--sync', String(x + step), String(y + step));
      await xdotool('mouseup', '1');
      const moved = await waitFor(
        async () => {
          const now = await windowGeometry(win);
          return now.x !== before.x && now;
        },
        { what: 'the window to move' },
      );
      assert.deepEqual([moved.x - before.x, moved.y - before.y], [40, 40]);
    });

    test('clicking where the close control is drawn closes the window', async () => {
      await itemShown(statusArea);
      const win = await visibleWindow();
      const close = placement.buttons.find((button) => button.kind === 'close');
      await clickAt(shell, close, win);
      await waitFor(async () => !(await visibleWindow()), { what: 'the window to hide' });
      assert.equal((await launchAgain(profile.env)).code, 0);
      await waitFor(visibleWindow, { what: 'the window to come back' });
    });
  });
}
