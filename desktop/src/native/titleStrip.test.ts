import { describe, expect, it } from 'vitest';
import { pressMovesWindow } from './titleStrip';

// The top-left corner of a workspace: the sidebar's month heading under the title strip, and
// the toolbar beside it.
function corner() {
  document.body.innerHTML = `
    <main>
      <aside class="calendar-sidebar">
        <div class="sidebar-month-heading">
          <button id="month"><span id="month-name">October 2026</span></button>
          <span class="sidebar-month-steps"><button id="next" aria-label="Next month">›</button></span>
          <div id="picker" role="button">Pick</div>
          <label id="label">Zone <input id="input"></label>
        </div>
        <div id="empty"></div>
      </aside>
      <div class="demo-toolbar"><span id="toolbar-gap"></span></div>
    </main>`;
  return (id: string) => document.getElementById(id);
}

const STRIP = { left: 0, top: 0, right: 232, bottom: 64 };

describe('a press in the title strip', () => {
  const byId = corner();
  it.each([
    ['empty sidebar space inside the strip', 'empty', 100, 20, true],
    ['the strip’s last pixel', 'empty', 231, 63, true],
    ['just below the strip', 'empty', 100, 64, false],
    ['just right of the strip', 'empty', 232, 20, false],
    ['the month button', 'month', 60, 30, false],
    ['the month name inside its button', 'month-name', 60, 30, false],
    ['"Next month"', 'next', 220, 30, false],
    ['an element with the button role', 'picker', 150, 30, false],
    ['a label and its field', 'label', 150, 30, false],
    ['a text field', 'input', 150, 30, false],
    ['the toolbar, which moves the window itself', 'toolbar-gap', 100, 20, false],
  ])('on %s moves the window: %s', (_, id, x, y, moves) => {
    expect(pressMovesWindow({ target: byId(id), clientX: x, clientY: y }, STRIP)).toBe(moves);
  });

  it('without an element target does nothing', () => {
    expect(pressMovesWindow({ target: window, clientX: 10, clientY: 10 }, STRIP)).toBe(false);
  });
});
