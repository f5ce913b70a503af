// The workspace's title strip: the part of the title bar over the top-left corner from which
// the window is moved. The sidebar's month heading lies in the same corner with buttons of its
// own ("‹", "›", the month), so the strip never covers anything: it takes no presses itself,
// the page's elements under it get theirs (with hover and focus), and the workspace moves the
// window only for a press inside the strip that lands on nothing a person operates.

/** Presses on or inside these belong to the element, never to the window. */
export const INTERACTIVE =
  'button, input, select, textarea, a, label, summary, [role="button"], [contenteditable]:not([contenteditable="false"])';

/** The calendar toolbar moves the window for its own empty parts. */
const MOVES_ON_ITS_OWN = '.demo-toolbar';

export interface Press {
  target: EventTarget | null;
  clientX: number;
  clientY: number;
}

export interface Area {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function pressMovesWindow(press: Press, strip: Area): boolean {
  const { target, clientX: x, clientY: y } = press;
  if (!(target instanceof Element)) return false;
  if (target.closest(INTERACTIVE) || target.closest(MOVES_ON_ITS_OWN)) return false;
  return x >= strip.left && x < strip.right && y >= strip.top && y < strip.bottom;
}
