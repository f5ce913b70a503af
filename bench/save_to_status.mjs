// From pressing Save in the event editor to the status item's new title, in the
// real shell under Xvfb with a private session bus: each run draws a new event
// that starts sooner than the one before it, so every save changes the item's
// next event. The item is read over D-Bus every 10 ms (one gdbus call takes a few
// ms, which bounds the resolution). Prints each run and the median of RUNS (5).
import {
  Shell,
  clickElement,
  dbusProperty,
  fillField,
  makeProfile,
  registeredItem,
  serviceSignUp,
  signInThroughPage,
  startHelper,
  waitFor,
} from '../e2e/shell/harness.mjs';

const RUNS = Number(process.env.RUNS || 5);
const PASSWORD = 'plum-bench-42';
const label = async (item) =>
  (await dbusProperty(item, '/StatusNotifierItem', 'org.kde.StatusNotifierItem', 'XAyatanaLabel'))
    .replace(/^\(<'?/, '')
    .replace(/'?>,\)$/, '');

// React listens for `input`; the native setter makes the change its own.
const SET_TIME = `
  const [selector, value] = arguments;
  const field = document.querySelector(selector);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
  field.dispatchEvent(new Event('input', { bubbles: true }));`;

const profile = makeProfile();
const watcher = await startHelper('plumdial-test-status-watcher', [], profile.env, 'ready');
const shell = await Shell.start(profile);
try {
  const item = await registeredItem(watcher);
  const email = `bench-${process.pid}@example.com`;
  await serviceSignUp(email, PASSWORD);
  await signInThroughPage(shell, email, PASSWORD);
  await waitFor(() => shell.execute("return !!document.querySelector('.calendar-day-column')"), { what: 'the grid' });

  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    const title = `Bench save ${run + 1}`;
    // Local wall times in the page's zone, which is the calendar's zone on a fresh profile.
    const [start, end] = await shell.execute(`
      const at = (minutes) => { const d = new Date(Date.now() + minutes * 60000);
        return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0'); };
      return [at(${60 - run * 8}), at(${90 - run * 8})];`);
    await clickElement(shell, '//button[contains(@class, "calendar-day-column") and contains(@class, "is-today")]');
    await waitFor(
      () =>
        shell.execute('return !!document.querySelector(\'[aria-labelledby="editor-heading"] .editor-title input\')'),
      {
        what: 'the editor',
      },
    );
    await fillField(shell, '.editor-title input', title);
    await shell.execute(SET_TIME, ['input[aria-label="Start time"]', start]);
    await shell.execute(SET_TIME, ['input[aria-label="End time"]', end]);
    const pressed = Date.now();
    await clickElement(shell, '//button[contains(@class, "editor-primary")]');
    await waitFor(async () => (await label(item)).startsWith(title), { what: `"${title}" in the item`, interval: 10 });
    times.push(Date.now() - pressed);
    console.log(`run ${run + 1}: ${times.at(-1)} ms`);
    await waitFor(() => shell.execute('return !document.querySelector(\'[aria-labelledby="editor-heading"]\')'), {
      what: 'the editor to close',
    });
  }
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`Save → status item title, median of ${RUNS}: ${sorted[Math.floor(RUNS / 2)]} ms`);
} finally {
  await shell.stop();
  await watcher.stop();
  profile.remove();
}
