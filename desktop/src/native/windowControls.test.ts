import { afterEach, describe, expect, it } from 'vitest';
import type { NativeBridge } from './shell';
import {
  CONTROLS_ATTRIBUTE,
  CONTROLS_LEFT_PROPERTY,
  CONTROLS_RIGHT_PROPERTY,
  WINDOW_CONTROLS_EVENT,
  controlsInsets,
  readPlacement,
  startWindowControls,
} from './windowControls';

const button = (kind: string, x: number) => ({ kind, x, y: 20, width: 24, height: 24 });
// GTK's default layout, "menu:minimize,maximize,close", in a 1400-pixel window.
const DEFAULT_LAYOUT = {
  left: { x: 20, y: 0, width: 34, height: 64 },
  right: { x: 1282, y: 0, width: 98, height: 64 },
  buttons: [button('menu', 25), button('minimize', 1286), button('maximize', 1320), button('close', 1354)],
  width: 1400,
};
const LEFT_LAYOUT = {
  left: { x: 20, y: 0, width: 98, height: 64 },
  right: null,
  buttons: [button('close', 24)],
  width: 1400,
};

describe('reading what the shell reports', () => {
  it.each<[string, unknown, ReturnType<typeof controlsInsets> | null]>([
    ['controls on both sides', DEFAULT_LAYOUT, { left: 54, right: 118 }],
    ['controls on the left only', LEFT_LAYOUT, { left: 118, right: 0 }],
    [
      'no controls at all (a layout of ":")',
      { left: null, right: null, buttons: [], width: 1400 },
      { left: 0, right: 0 },
    ],
    [
      'a right group measured against a wider window',
      { ...DEFAULT_LAYOUT, left: null, width: 1920 },
      { left: 0, right: 638 },
    ],
    [
      'an empty group is no group',
      { ...DEFAULT_LAYOUT, left: { x: 20, y: 0, width: 0, height: 64 } },
      { left: 0, right: 118 },
    ],
    ['no width', { left: null, right: null, buttons: [] }, null],
    ['not a placement', 'left', null],
    ['nothing', null, null],
  ])('%s', (_, payload, insets) => {
    const placement = readPlacement(payload);
    expect(placement && controlsInsets(placement)).toEqual(insets);
  });

  it('keeps the buttons that carry a kind and a rectangle', () => {
    const placement = readPlacement({ ...LEFT_LAYOUT, buttons: [button('close', 24), { kind: 'minimize' }, { x: 1 }] });
    expect(placement?.buttons).toEqual([button('close', 24)]);
  });
});

interface FakeShell {
  emit(payload: unknown): void;
  answer(payload: unknown): void;
}

/** The bridge the shell injects; the `window_controls` answer is held until `answer`. */
function installShell(): FakeShell {
  const handlers = new Set<(payload: unknown) => void>();
  let answer: (payload: unknown) => void = () => {};
  const bridge: NativeBridge = {
    invoke: (command) =>
      command === 'window_controls' ? new Promise((resolve) => (answer = resolve)) : Promise.resolve(null),
    listen: (event, handler) => {
      if (event === WINDOW_CONTROLS_EVENT) handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
  window.__PLUMDIAL__ = bridge;
  return { emit: (payload) => handlers.forEach((handler) => handler(payload)), answer: (payload) => answer(payload) };
}

const root = () => document.documentElement;
const property = (name: string) => root().style.getPropertyValue(name);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('following the controls', () => {
  let stop: (() => void) | undefined;
  afterEach(() => {
    stop?.();
    stop = undefined;
    delete window.__PLUMDIAL__;
    root().removeAttribute('style');
    root().removeAttribute(CONTROLS_ATTRIBUTE);
  });

  it('applies the answer to its question, then every later report', async () => {
    const shell = installShell();
    stop = startWindowControls();
    shell.answer(DEFAULT_LAYOUT);
    await settle();
    expect(root().getAttribute(CONTROLS_ATTRIBUTE)).toBe('left right');
    expect(property(CONTROLS_LEFT_PROPERTY)).toBe('calc(var(--desktop-titlebar-height, 64px) * 0.84375)');
    expect(property(CONTROLS_RIGHT_PROPERTY)).toBe('calc(var(--desktop-titlebar-height, 64px) * 1.84375)');

    shell.emit(LEFT_LAYOUT);
    expect(root().getAttribute(CONTROLS_ATTRIBUTE)).toBe('left');
    expect(property(CONTROLS_RIGHT_PROPERTY)).toBe('calc(var(--desktop-titlebar-height, 64px) * 0)');
  });

  it('a report that arrives while the question is out wins over the older answer', async () => {
    const shell = installShell();
    stop = startWindowControls();
    shell.emit(LEFT_LAYOUT);
    shell.answer(DEFAULT_LAYOUT);
    await settle();
    expect(root().getAttribute(CONTROLS_ATTRIBUTE)).toBe('left');
  });

  it('ignores a report it cannot read, and stops listening when stopped', async () => {
    const shell = installShell();
    stop = startWindowControls();
    shell.emit(LEFT_LAYOUT);
    shell.emit({ left: 'here' });
    expect(root().getAttribute(CONTROLS_ATTRIBUTE)).toBe('left');
    stop();
    shell.emit(DEFAULT_LAYOUT);
    shell.answer(DEFAULT_LAYOUT);
    await settle();
    expect(root().getAttribute(CONTROLS_ATTRIBUTE)).toBe('left');
  });

  it('outside the shell leaves the page as it is', async () => {
    stop = startWindowControls();
    await settle();
    expect(root().hasAttribute(CONTROLS_ATTRIBUTE)).toBe(false);
    expect(property(CONTROLS_LEFT_PROPERTY)).toBe('');
  });
});
