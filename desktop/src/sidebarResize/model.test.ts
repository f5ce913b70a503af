import { describe, expect, it } from 'vitest';
import { appliedWidth, defaultWidth, draggedWidth, keyWidth, maxWidth, storedWidth } from './model';

const key = (
  name: string,
  shiftKey = false,
  more: Partial<{ metaKey: boolean; ctrlKey: boolean; altKey: boolean }> = {},
) => ({
  key: name,
  shiftKey,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  ...more,
});

describe('sidebar width rules', () => {
  it.each([
    ['500', 1400, 320],
    ['270', 1400, 320],
    ['wide', 1400, 320],
    [null, 1000, 280],
    ['', 1400, 320],
    ['300', 1400, 300],
    ['480', 1000, 480],
  ])('stored %j in a %i px window reads as %i', (text, inner, width) => {
    expect(storedWidth(text, inner)).toBe(width);
  });

  it('keeps 480 px for the calendar, within 280 to 480', () => {
    expect(maxWidth(900)).toBe(420);
    expect(appliedWidth(450, maxWidth(900))).toBe(420);
    expect(maxWidth(600)).toBe(280);
    expect(maxWidth(2000)).toBe(480);
    expect(defaultWidth(1100)).toBe(280);
    expect(defaultWidth(1101)).toBe(320);
  });

  it.each([
    [key('ArrowLeft'), 300, 480, 284],
    [key('ArrowRight'), 300, 480, 316],
    [key('ArrowRight', true), 460, 480, 480],
    [key('ArrowLeft', true), 300, 480, 280],
    [key('Home'), 400, 480, 280],
    [key('End'), 300, 420, 420],
    [key('ArrowRight', false, { ctrlKey: true }), 300, 480, null],
    [key('Enter'), 300, 480, null],
  ])('%j at %i (max %i) → %s', (press, applied, max, expected) => {
    expect(keyWidth(press, applied, max)).toBe(expected);
  });

  it('reads a drag in layout pixels under a scaling transform', () => {
    expect(draggedWidth(300, 100, 130, 1.5, 480)).toBe(320);
    expect(draggedWidth(300, 100, 1000, 1, 480)).toBe(480);
  });
});
