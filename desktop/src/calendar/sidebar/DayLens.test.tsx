import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { toGridEvents, type CalendarFeed } from '../feed';
import { allDay, makeFeed, timed } from '../../testing';
import { DayLens, type DayLensProps } from './DayLens';

const ZONE = 'America/New_York';
const DAY = '2026-10-14';
const at = (date: string, clock: string) => `${date}T${clock}:00-04:00`;

const FEED = makeFeed({
  accounts: [
    { id: 'acc-1', email: 'ada@example.com' },
    { id: 'acc-2', email: 'lin@example.com' },
  ],
  calendars: [
    { id: 'cal-1', name: 'Work', accountId: 'acc-1' },
    { id: 'cal-2', name: 'lin@example.com', accountId: 'acc-2' },
  ],
  events: [
    timed(at(DAY, '09:00'), at(DAY, '11:00'), { id: 'a', title: 'Planning' }),
    timed(at(DAY, '09:30'), at(DAY, '10:00'), { id: 'b', title: 'Standup', accountId: 'acc-2', calendarId: 'cal-2' }),
    timed(at(DAY, '10:30'), at(DAY, '12:00'), { id: 'c', title: 'Review' }),
    timed(at(DAY, '22:00'), at('2026-10-15', '02:00'), {
      id: 'd',
      title: 'Night shift',
      htmlLink: 'https://cal.example/d',
    }),
    allDay(DAY, '2026-10-15', { id: 'e', title: 'Holiday' }),
    allDay('2026-10-12', '2026-10-16', { id: 'f', title: 'Conference', htmlLink: 'https://cal.example/f' }),
  ],
});

function renderLens(overrides: Partial<DayLensProps> = {}, feed: CalendarFeed = FEED) {
  const { grid, allDay: list } = toGridEvents(feed, ZONE);
  const handlers = { onClose: vi.fn(), onSelectDay: vi.fn(), onOpenEvent: vi.fn(), openExternal: vi.fn() };
  render(
    <DayLens
      date={DAY}
      zone={ZONE}
      gridEvents={grid}
      allDayEvents={list}
      calendars={feed.calendars}
      accounts={feed.accounts}
      {...handlers}
      {...overrides}
    />,
  );
  return { ...handlers, dialog: screen.getByRole('dialog', { name: 'Wednesday, Oct 14' }) };
}

const row = (title: string) => screen.getByText(title).closest('li')!;

describe('DayLens', () => {
  it('heads the day with its count, zone and overlapping pairs', () => {
    const { dialog } = renderLens();
    expect(dialog).toHaveTextContent('Day lens');
    expect(dialog).toHaveTextContent('6 events · America/New York');
    // Planning overlaps Standup and Review; the all-day entries never count.
    expect(dialog).toHaveTextContent('Ⅱ 2 overlapping pairs Hover or focus an event to see its overlaps.');
  });

  it('lists every entry with its time, sources and overlaps', () => {
    renderLens();
    const titles = within(screen.getByRole('list'))
      .getAllByRole('listitem')
      .map((li) => li.querySelector('.day-lens-title')?.textContent);
    expect(titles).toEqual(['Holiday', 'Conference', 'Planning', 'Standup', 'Review', 'Night shift']);

    expect(within(row('Holiday')).getByRole('button')).toHaveAccessibleName(
      'Open Holiday, all day, Work, ada@example.com',
    );
    expect(row('Holiday')).toHaveTextContent(/^All day/);
    expect(within(row('Conference')).getByRole('button')).toHaveAccessibleName(
      'Open Conference, all day, Work, ada@example.com',
    );
    expect(within(row('Standup')).getByRole('button')).toHaveAccessibleName(
      'Open Standup, 9:30 AM to 10 AM, lin@example.com',
    );
    expect(row('Standup')).not.toHaveTextContent('lin@example.comlin@example.com');

    const planning = row('Planning');
    expect(planning.querySelector('.day-lens-time')?.textContent).toBe('9 AM11 AM');
    expect(within(planning).getByText('↔ 2 overlaps')).toHaveAttribute('title', 'Standup · Review');
    expect(within(row('Review')).getByText('↔ 1 overlap')).toHaveAttribute('title', 'Planning');
    expect(row('Holiday').querySelector('.day-lens-overlap-badge')).toBeNull();

    const night = row('Night shift');
    expect(night).toHaveTextContent('10 PM → 2 AM');
    expect(night).toHaveTextContent('Continues across days');
    expect(within(night).getByRole('button')).toHaveAccessibleName(
      'Open Night shift, 10 PM to 12 AM, Work, ada@example.com',
    );
  });

  it('marks the overlaps of the hovered or focused entry', async () => {
    renderLens();
    const user = userEvent.setup();
    await user.hover(within(row('Planning')).getByRole('button'));
    expect(row('Planning')).toHaveClass('is-active');
    expect(row('Standup')).toHaveClass('is-overlapping');
    expect(row('Review')).toHaveClass('is-overlapping');
    expect(row('Holiday')).not.toHaveClass('is-overlapping');
    await user.unhover(within(row('Planning')).getByRole('button'));
    expect(document.querySelectorAll('.is-overlapping')).toHaveLength(0);

    // Tab moves from Standup's button to Review's.
    within(row('Standup')).getByRole('button').focus();
    await user.tab();
    expect(within(row('Review')).getByRole('button')).toHaveFocus();
    expect(row('Review')).toHaveClass('is-active');
    expect(row('Planning')).toHaveClass('is-overlapping');
    expect(row('Standup')).not.toHaveClass('is-overlapping');
  });

  it('opens an entry in the editor or outside, closing the lens', async () => {
    const { onClose, onOpenEvent, openExternal } = renderLens();
    await userEvent.click(within(row('Standup')).getByRole('button'));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onOpenEvent).toHaveBeenCalledWith(expect.objectContaining({ id: 'b', start: 570, end: 600 }));

    await userEvent.click(within(row('Conference')).getByRole('button'));
    expect(openExternal).toHaveBeenCalledWith('https://cal.example/f');
    expect(onOpenEvent).toHaveBeenCalledTimes(1);
  });

  it('opens a link in a new window without opener when the transport cannot', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    renderLens({ openExternal: undefined });
    await userEvent.click(within(row('Conference')).getByRole('button'));
    expect(open).toHaveBeenCalledWith('https://cal.example/f', '_blank', 'noopener,noreferrer');
  });

  it('gives the day the whole calendar', async () => {
    const { onClose, onSelectDay } = renderLens();
    await userEvent.click(screen.getByRole('button', { name: 'Give this day the whole calendar' }));
    expect(onClose).toHaveBeenCalled();
    expect(onSelectDay).toHaveBeenCalledWith(DAY);
  });

  it('closes by its button, Escape and a click outside its box, not inside', async () => {
    const { onClose, dialog } = renderLens();
    await userEvent.click(screen.getByText('Day lens'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(dialog);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(within(dialog).getByRole('button', { name: 'Close day lens' }), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent(dialog, new Event('cancel', { cancelable: true }));
    expect(onClose).toHaveBeenCalledTimes(3);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Close day lens' }));
    expect(onClose).toHaveBeenCalledTimes(4);
  });

  it('opened for a time, goes to the first timed entry from then and focuses it', () => {
    // 10 AM: Planning (9) and Standup (9:30) started before; Review (10:30) is the first from then.
    renderLens({ focusMinute: 600 });
    const review = screen.getByRole('button', { name: /^Open Review, / });
    expect(review).toHaveFocus();
    expect(row('Review')).toHaveClass('is-active');
  });

  it('opened for a day, leaves the focus off the entries', () => {
    renderLens();
    expect(document.activeElement?.closest('.day-lens-list')).toBeNull();
  });

  it('has room to breathe on an empty day', () => {
    const { dialog } = renderLens({}, makeFeed({ events: [] }));
    expect(dialog).toHaveTextContent('0 events · America/New York');
    expect(dialog).toHaveTextContent('A little breathing room. Nothing scheduled today.');
    expect(dialog).not.toHaveTextContent('overlapping');
  });
});
