// The grid's drawing of busy days. jsdom lays nothing out, so these tests stub
// the surface's width (named so below); the real widths are the browser
// test's business.
import { createRef } from 'react';
import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toGridEvents, type GridEvent } from '../feed';
import { makeFeed, timed } from '../../testing';
import { TimedGrid } from './TimedGrid';

const DAY = '2026-10-14';

function gridOf(count: number, from: string, to: string): Map<string, GridEvent[]> {
  const feed = makeFeed({
    events: Array.from({ length: count }, (_, i) =>
      timed(`${DAY}T${from}:00Z`, `${DAY}T${to}:00Z`, { title: `Meeting ${i + 1}` }),
    ),
  });
  return new Map([[DAY, toGridEvents(feed, 'UTC').grid]]);
}

function renderGrid(eventsByDay: Map<string, GridEvent[]>, onOpenDayLens = vi.fn(), tooltips = true) {
  const surfaceRef = createRef<HTMLDivElement>();
  return renderWith(eventsByDay, onOpenDayLens, tooltips, surfaceRef);
}

function renderWith(
  eventsByDay: Map<string, GridEvent[]>,
  onOpenDayLens: (date: string, minute: number) => void,
  tooltips: boolean,
  surfaceRef: ReturnType<typeof createRef<HTMLDivElement>>,
) {
  const view = render(
    <TimedGrid
      days={[DAY]}
      eventsByDay={eventsByDay}
      calendars={[]}
      accounts={[]}
      today={DAY}
      nowMinute={600}
      scrollerRef={createRef()}
      surfaceRef={surfaceRef}
      onOpenDayLens={onOpenDayLens}
      tooltips={tooltips}
    />,
  );
  return { onOpenDayLens, surfaceRef, view };
}

const drawn = () => document.querySelectorAll<HTMLElement>('.calendar-event');

afterEach(() => {
  vi.restoreAllMocks();
});

describe('TimedGrid on a busy day', () => {
  it('with a stubbed 200 px column: draws three lanes and a “+22” chip that opens the day lens at 10 AM', () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(200);
    const { onOpenDayLens, surfaceRef } = renderGrid(gridOf(25, '10:00', '11:00'));

    expect(surfaceRef.current).toHaveClass('calendar-grid-surface');
    expect(drawn()).toHaveLength(3);
    // The lanes share the column less the chip's 32 px strip.
    for (const box of drawn()) {
      expect(box.style.left).toContain('(100% - 32px)');
      expect(box.style.width).toContain('(100% - 32px)');
    }
    const chip = screen.getByRole('button', { name: 'Show 22 more events at 10 AM' });
    expect(chip).toHaveTextContent('+22');
    expect(chip.style.top).toBe(`${10 * 69 + 2}px`);
    fireEvent.click(chip);
    expect(onOpenDayLens).toHaveBeenCalledWith(DAY, 600);
  });

  it('with a stubbed 1200 px column: draws all 25 side by side and no chip', () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1200);
    renderGrid(gridOf(25, '10:00', '11:00'));
    expect(drawn()).toHaveLength(25);
    expect(drawn()[1]!.style.left).toBe('calc(4% + 4px)');
    expect(screen.queryByRole('button', { name: /more events? at/ })).toBeNull();
  });

  it('builds only the boxes it keeps: none is drawn uncut and removed again before the first paint', () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(200);
    const removed: Element[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records)
        for (const node of record.removedNodes) if (node instanceof Element) removed.push(node);
    });
    observer.observe(document.body, { childList: true, subtree: true });
    renderGrid(gridOf(25, '10:00', '11:00'));
    // Mutation records are delivered as a microtask; takeRecords reads them now.
    for (const record of observer.takeRecords()) {
      for (const node of record.removedNodes) if (node instanceof Element) removed.push(node);
    }
    observer.disconnect();
    expect(drawn()).toHaveLength(3);
    expect(removed.filter((node) => node.matches('.calendar-event') || node.querySelector('.calendar-event'))).toEqual(
      [],
    );
  });

  it('draws the layout as it is while the width is unknown', () => {
    renderGrid(gridOf(25, '10:00', '11:00'));
    expect(drawn()).toHaveLength(25);
  });
});

describe('event tooltips', () => {
  it('go while a dialog of the view is open, and come back after it', () => {
    const events = gridOf(1, '09:00', '10:00');
    const { view, surfaceRef, onOpenDayLens } = renderGrid(events);
    expect(drawn()[0]).toHaveAttribute('title', expect.stringContaining('Meeting 1'));
    view.unmount();
    renderWith(events, onOpenDayLens, false, surfaceRef);
    expect(drawn()[0]).not.toHaveAttribute('title');
  });
});

describe('TimedGrid’s entrance fade', () => {
  const NEXT = '2026-10-21';
  const grid = (day: string, titles: string[]) => {
    const feed = makeFeed({
      events: titles.map((title) => timed(`${day}T10:00:00Z`, `${day}T11:00:00Z`, { title, id: title })),
    });
    return new Map([[day, toGridEvents(feed, 'UTC').grid]]);
  };
  const element = (day: string, eventsByDay: Map<string, GridEvent[]>) => (
    <TimedGrid
      days={[day]}
      eventsByDay={eventsByDay}
      calendars={[]}
      accounts={[]}
      today={DAY}
      nowMinute={600}
      scrollerRef={createRef()}
      surfaceRef={createRef()}
    />
  );
  const arrived = () =>
    [...document.querySelectorAll('.calendar-event.is-arrived')].map(
      (box) => box.querySelector('.calendar-event-title')?.textContent,
    );

  it('plays for an event that joins the drawn range only, never for a first frame or another range', () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1200);
    const view = render(element(DAY, grid(DAY, ['Stand-up', 'Review'])));
    expect(drawn()).toHaveLength(2);
    expect(arrived()).toEqual([]);
    view.rerender(element(DAY, grid(DAY, ['Stand-up', 'Review', 'Lunch'])));
    expect(arrived()).toEqual(['Lunch']);
    view.rerender(element(NEXT, grid(NEXT, ['Planning', 'Retro'])));
    expect(drawn()).toHaveLength(2);
    expect(arrived()).toEqual([]);
  });
});
