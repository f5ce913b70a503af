import { describe, expect, it } from 'vitest';
import { nextZoom, parseStoredZoom, titlebarHeight, zoomActionForKey, type ZoomAction } from './zoom';

describe('parseStoredZoom', () => {
  it.each<[string | null, number]>([
    [null, 100],
    ['', 100],
    ['   ', 100],
    ['abc', 100],
    ['NaN', 100],
    ['Infinity', 100],
    ['74', 100],
    ['151', 100],
    ['-100', 100],
    ['75', 75],
    ['150', 150],
    ['85', 85],
    ['120', 120],
  ])('%j → %d', (stored, zoom) => {
    expect(parseStoredZoom(stored)).toBe(zoom);
  });
});

describe('nextZoom', () => {
  it.each<[number, ZoomAction, number]>([
    [100, 'in', 110],
    [100, 'out', 90],
    [150, 'in', 150],
    [145, 'in', 150],
    [75, 'out', 75],
    [80, 'out', 75],
    [85, 'in', 95],
    [85, 'out', 75],
    [130, 'reset', 100],
  ])('%d %s → %d', (current, action, zoom) => {
    expect(nextZoom(current, action)).toBe(zoom);
  });
});

describe('zoomActionForKey', () => {
  const press = (key: string, mods: { ctrl?: boolean; alt?: boolean; meta?: boolean } = {}) => ({
    key,
    ctrlKey: mods.ctrl ?? false,
    altKey: mods.alt ?? false,
    metaKey: mods.meta ?? false,
  });

  it.each([
    ['Ctrl+=', press('=', { ctrl: true }), 'in'],
    ['Ctrl+Shift+= (types a plus sign)', press('+', { ctrl: true }), 'in'],
    ['Ctrl+-', press('-', { ctrl: true }), 'out'],
    ['Ctrl+Shift+- (types an underscore)', press('_', { ctrl: true }), 'out'],
    ['Ctrl+0', press('0', { ctrl: true }), 'reset'],
    ['= alone', press('='), null],
    ['Ctrl+Alt+=', press('=', { ctrl: true, alt: true }), null],
    ['Ctrl+Alt+-', press('-', { ctrl: true, alt: true }), null],
    ['Ctrl+Meta+=', press('=', { ctrl: true, meta: true }), null],
    ['Meta+= (Command on another platform)', press('=', { meta: true }), null],
    ['Ctrl+9', press('9', { ctrl: true }), null],
    ['Ctrl+a', press('a', { ctrl: true }), null],
  ])('%s → %s', (_name, event, action) => {
    expect(zoomActionForKey(event)).toBe(action);
  });
});

describe('titlebarHeight', () => {
  it.each([
    [100, 64],
    [75, 85.333],
    [150, 42.667],
    [120, 53.333],
  ])('at %d%% the title bar is %d CSS px', (zoom, px) => {
    const text = titlebarHeight(zoom);
    expect(text).toMatch(/^\d+(\.\d+)?px$/);
    expect(parseFloat(text)).toBeCloseTo(px, 3);
  });
});
