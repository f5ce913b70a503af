// The handle on the sidebar's right edge: drag it, double-click it or use the
// arrow keys to change the sidebar's width, which is kept for the next start.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { readStored, writeStored } from '../lib';
import {
  MAX_WIDTH,
  MIN_WIDTH,
  SIDEBAR_WIDTH_KEY,
  appliedWidth,
  defaultWidth,
  draggedWidth,
  keyWidth,
  maxWidth,
  storedWidth,
} from './model';
import { RESIZER_TEXTS } from './texts';
import './sidebarResizer.css';

export interface SidebarResizerProps {
  /** The workspace's main element: its width bounds the sidebar, and it carries the width. */
  container: HTMLElement | null;
  open: boolean;
}

interface Drag {
  pointerId: number;
  startX: number;
  startWidth: number;
  before: number;
  scale: number;
}

export function SidebarResizer({ container, open }: SidebarResizerProps) {
  const requested = useRef(storedWidth(readStored(SIDEBAR_WIDTH_KEY), window.innerWidth));
  const [applied, setApplied] = useState(() => appliedWidth(requested.current, MAX_WIDTH));
  const [max, setMax] = useState(MAX_WIDTH);
  const drag = useRef<Drag | null>(null);
  const frame = useRef<number | null>(null);
  const handle = useRef<HTMLDivElement>(null);

  const apply = () => {
    if (!container) return;
    const limit = maxWidth(container.clientWidth);
    const width = appliedWidth(requested.current, limit);
    container.style.setProperty('--desktop-sidebar-width', `${width}px`);
    setApplied(width);
    setMax(limit);
  };
  const applyRef = useRef(apply);
  applyRef.current = apply;

  useEffect(() => {
    if (!container) return;
    applyRef.current();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => applyRef.current()) : null;
    observer?.observe(container);
    return () => observer?.disconnect();
  }, [container]);

  const finish = (keep: boolean) => {
    const running = drag.current;
    if (!running) return;
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    if (!keep) requested.current = running.before;
    drag.current = null;
    apply();
    container?.classList.remove('is-sidebar-resizing');
    if (handle.current?.hasPointerCapture?.(running.pointerId)) handle.current.releasePointerCapture(running.pointerId);
    if (keep) writeStored(SIDEBAR_WIDTH_KEY, String(requested.current));
  };
  const finishRef = useRef(finish);
  finishRef.current = finish;

  useEffect(() => {
    const revert = () => finishRef.current(false);
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape' && drag.current) revert();
    };
    window.addEventListener('blur', revert);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('blur', revert);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || !event.isPrimary || drag.current) return;
    event.preventDefault();
    event.stopPropagation();
    handle.current?.focus({ preventScroll: true });
    handle.current?.setPointerCapture?.(event.pointerId);
    const box = container?.getBoundingClientRect();
    const scale = container && box && container.offsetWidth ? box.width / container.offsetWidth : 1;
    drag.current = {
      pointerId: event.pointerId,
      startX: event.clientX,
      startWidth: applied,
      before: requested.current,
      scale: scale || 1,
    };
    requested.current = applied;
    container?.classList.add('is-sidebar-resizing');
  };
  const move = (event: PointerEvent<HTMLDivElement>) => {
    const running = drag.current;
    if (!running || event.pointerId !== running.pointerId) return false;
    requested.current = draggedWidth(running.startWidth, running.startX, event.clientX, running.scale, max);
    frame.current ??= requestAnimationFrame(() => {
      frame.current = null;
      apply();
    });
    return true;
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (drag.current) return;
    const width = keyWidth(event, applied, max);
    if (width === null) return;
    event.preventDefault();
    requested.current = width;
    apply();
    writeStored(SIDEBAR_WIDTH_KEY, String(width));
  };

  return (
    <div
      ref={handle}
      className="sidebar-resizer"
      role="separator"
      aria-orientation="vertical"
      aria-label={RESIZER_TEXTS.label}
      aria-valuemin={MIN_WIDTH}
      aria-valuemax={max}
      aria-valuenow={applied}
      aria-valuetext={`${applied} pixels`}
      title={RESIZER_TEXTS.tooltip}
      tabIndex={open ? 0 : -1}
      hidden={!open}
      style={{ left: `${applied - 5}px` }}
      onPointerDown={onPointerDown}
      onPointerMove={move}
      onPointerUp={(event) => {
        if (move(event)) finish(true);
      }}
      onPointerCancel={() => finish(false)}
      onLostPointerCapture={() => finish(true)}
      onDoubleClick={() => {
        requested.current = defaultWidth(window.innerWidth);
        apply();
        writeStored(SIDEBAR_WIDTH_KEY, String(requested.current));
      }}
      onKeyDown={onKeyDown}
    />
  );
}
