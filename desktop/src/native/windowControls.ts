// The window's own controls (close, minimise, maximise, the application menu) are native
// widgets drawn over the page's title bar, on whichever side the desktop puts them. The page
// cannot see them, so the shell reports where they are: once on request and again whenever
// they move (a new decoration layout, a rebuilt set of buttons). The page keeps their
// rectangles free: its own controls stay clear of them (windowControls.css) and no surface
// that moves the window lies under them.
import { invoke, listen } from './shell';
import { TITLEBAR_HEIGHT } from './zoom';

export const WINDOW_CONTROLS_EVENT = 'window-controls';
export const CONTROLS_LEFT_PROPERTY = '--desktop-controls-left';
export const CONTROLS_RIGHT_PROPERTY = '--desktop-controls-right';
/** Lists the sides that hold controls ("left", "right"), for style rules that move content away. */
export const CONTROLS_ATTRIBUTE = 'data-window-controls';

/** In the web view's device-independent pixels: the page's zoom does not change them. */
export interface ControlsRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface ControlButton extends ControlsRect {
  kind: string;
}

export interface WindowControlsPlacement {
  left: ControlsRect | null;
  right: ControlsRect | null;
  buttons: ControlButton[];
  /** The web view's width, against which the right group's reach is measured. */
  width: number;
}

export interface ControlsInsets {
  /** How far the controls reach in from the window's left edge; 0 without any there. */
  left: number;
  right: number;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function readRect(value: unknown): ControlsRect | null {
  if (typeof value !== 'object' || value === null) return null;
  const { x, y, width, height } = value as Record<string, unknown>;
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height) || width <= 0 || height <= 0) return null;
  return { x, y, width, height };
}

/** What the shell sent, or null when it is not a placement (then nothing is changed). */
export function readPlacement(payload: unknown): WindowControlsPlacement | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { left, right, buttons, width } = payload as Record<string, unknown>;
  if (!finite(width)) return null;
  const list = Array.isArray(buttons) ? buttons : [];
  return {
    left: readRect(left),
    right: readRect(right),
    width,
    buttons: list.flatMap((button) => {
      const rect = readRect(button);
      const kind = (button as { kind?: unknown } | null)?.kind;
      return rect && typeof kind === 'string' ? [{ ...rect, kind }] : [];
    }),
  };
}

export function controlsInsets({ left, right, width }: WindowControlsPlacement): ControlsInsets {
  return {
    left: left ? Math.max(0, left.x + left.width) : 0,
    right: right ? Math.max(0, width - right.x) : 0,
  };
}

/**
 * A CSS length for a device-independent one. The title bar height property already carries
 * the zoom (64 device-independent pixels whatever the zoom), so lengths are given as parts of it.
 */
export function zoomFreeLength(pixels: number): string {
  return `calc(var(--desktop-titlebar-height, ${TITLEBAR_HEIGHT}px) * ${pixels / TITLEBAR_HEIGHT})`;
}

export function applyWindowControls(placement: WindowControlsPlacement, root: HTMLElement): void {
  const insets = controlsInsets(placement);
  root.style.setProperty(CONTROLS_LEFT_PROPERTY, zoomFreeLength(insets.left));
  root.style.setProperty(CONTROLS_RIGHT_PROPERTY, zoomFreeLength(insets.right));
  const sides = [insets.left > 0 && 'left', insets.right > 0 && 'right'].filter(Boolean).join(' ');
  if (sides) root.setAttribute(CONTROLS_ATTRIBUTE, sides);
  else root.removeAttribute(CONTROLS_ATTRIBUTE);
}

/**
 * Follows the controls' placement for the life of the page. Subscribes before asking, and a
 * report that arrives while the question is out wins over the older answer. Outside the shell
 * nothing arrives and the page keeps its plain layout.
 */
export function startWindowControls(root: HTMLElement = document.documentElement): () => void {
  let reports = 0;
  let stopped = false;
  const apply = (payload: unknown) => {
    const placement = readPlacement(payload);
    if (placement && !stopped) applyWindowControls(placement, root);
  };
  const unlisten = listen(WINDOW_CONTROLS_EVENT, (payload) => {
    reports += 1;
    apply(payload);
  });
  const asked = reports;
  invoke('window_controls', {}).then(
    (answer) => {
      if (reports === asked) apply(answer);
    },
    // An older shell without the command: the page keeps its plain layout.
    () => {},
  );
  return () => {
    stopped = true;
    unlisten();
  };
}
