import { afterEach, describe, expect, it } from 'vitest';
import { stepDays, stepForKey, stepLabel, stepTitle, steppedDate, type StepKeyPress } from './dateStep';
import { daySet, type ViewMode } from './viewModel';

describe('one step per mode', () => {
  // From Sunday 2026-10-18, so the work week shows that it keeps its Mondays.
  it.each<[ViewMode, number, string, string, string, string]>([
    ['Week', 7, 'Previous week', 'Next week', '2026-10-11', '2026-10-25'],
    ['7 days', 7, 'Previous week', 'Next week', '2026-10-11', '2026-10-25'],
    ['3 days', 3, 'Previous 3 days', 'Next 3 days', '2026-10-15', '2026-10-21'],
    ['Day', 1, 'Previous day', 'Next day', '2026-10-17', '2026-10-19'],
  ])('%s moves %i days, named “%s” and “%s”', (mode, days, previous, next, before, after) => {
    expect(stepDays(mode)).toBe(days);
    expect(stepLabel(mode, -1)).toBe(previous);
    expect(stepLabel(mode, 1)).toBe(next);
    expect(steppedDate('2026-10-18', mode, -1)).toBe(before);
    expect(steppedDate('2026-10-18', mode, 1)).toBe(after);
    expect(stepTitle(mode, 1)).toBe(`${next} (Page Down or Alt+→)`);
  });

  it('shows the neighbouring days and nothing in between', () => {
    for (const mode of ['Week', '7 days', '3 days', 'Day'] as const) {
      const shown = daySet('2026-10-14', mode);
      const next = daySet(steppedDate('2026-10-14', mode, 1), mode);
      // The next set starts where this one's step ends: a whole week on for
      // the work week, the day after the last shown day otherwise.
      expect(next[0]).toBe(mode === 'Week' ? '2026-10-19' : steppedDate(shown.at(-1)!, 'Day', 1));
    }
  });

  it('crosses month and year ends', () => {
    expect(steppedDate('2026-12-30', '3 days', 1)).toBe('2027-01-02');
    expect(steppedDate('2027-03-01', 'Day', -1)).toBe('2027-02-28');
  });
});

describe('stepForKey', () => {
  const press = (key: string, extra: Partial<StepKeyPress> = {}): StepKeyPress => ({
    key,
    isComposing: false,
    defaultPrevented: false,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    ...extra,
  });

  afterEach(() => {
    document.body.innerHTML = '';
  });

  it.each<[string, StepKeyPress, -1 | 1 | null]>([
    ['PageUp', press('PageUp'), -1],
    ['PageDown', press('PageDown'), 1],
    ['Alt+Left', press('ArrowLeft', { altKey: true }), -1],
    ['Alt+Right', press('ArrowRight', { altKey: true }), 1],
    ['Left alone (the grid and pickers use it)', press('ArrowLeft'), null],
    ['Shift+PageDown', press('PageDown', { shiftKey: true }), null],
    ['Ctrl+PageDown (tab switching elsewhere)', press('PageDown', { ctrlKey: true }), null],
    ['Alt+PageDown', press('PageDown', { altKey: true }), null],
    ['Cmd+Alt+Right', press('ArrowRight', { altKey: true, metaKey: true }), null],
    ['Alt+Shift+Left', press('ArrowLeft', { altKey: true, shiftKey: true }), null],
    ['a composition', press('PageDown', { isComposing: true }), null],
    ['an already handled key', press('PageDown', { defaultPrevented: true }), null],
  ])('%s', (_name, key, expected) => {
    expect(stepForKey(key, false, document.body)).toBe(expected);
  });

  it('rests while the view is blocked', () => {
    expect(stepForKey(press('PageDown'), true, document.body)).toBeNull();
  });

  it.each([
    ['a text field', '<input type="text" />', null],
    ['a search field', '<input type="search" />', null],
    ['a text area', '<textarea></textarea>', null],
    ['a select', '<select><option>Week</option></select>', null],
    ['an editable element', '<div contenteditable="true" tabindex="0"></div>', null],
    ['a text box', '<div role="textbox" tabindex="0"></div>', null],
    ['a button inside a dialog', '<dialog open><button>Close</button></dialog>', null],
    ['a day button inside a picker popover', '<div class="picker-popover"><button>14</button></div>', null],
    ['a toolbar button', '<button>Today</button>', 1],
    ['a checkbox of the task list', '<input type="checkbox" />', 1],
  ])('with the focus on %s', (_name, html, expected) => {
    document.body.innerHTML = html;
    const focus = document.body.querySelector('input, textarea, select, div, button')!;
    const target = focus.querySelector('button') ?? focus;
    expect(stepForKey(press('PageDown'), false, target)).toBe(expected);
    expect(stepForKey(press('ArrowRight', { altKey: true }), false, target)).toBe(expected);
  });
});
