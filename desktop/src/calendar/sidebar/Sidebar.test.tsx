import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { FeedAccount, FeedEvent } from '../feed';
import { allDay, timed } from '../../testing';
import { Sidebar, type SidebarProps } from './Sidebar';

const TASK_KEY = 'venna:tasks:ada@example.com';
const NOW = Date.parse('2026-10-14T12:00:00.000Z');
const ACCOUNTS: FeedAccount[] = [{ id: 'acc-1', email: 'ada@example.com' }];

function props(overrides: Partial<SidebarProps> = {}): SidebarProps {
  return {
    open: true,
    selectedDate: '2026-10-14',
    onSelectDate: () => {},
    onSelectDay: () => {},
    today: '2026-10-14',
    now: NOW,
    zone: 'UTC',
    events: [],
    accounts: ACCOUNTS,
    hasFeed: true,
    status: '',
    changeWarning: '',
    connectionMessage: '',
    settingsOpen: false,
    offersAccountSettings: true,
    connect: () => {},
    taskStorageKey: TASK_KEY,
    ...overrides,
  };
}

/** A sidebar whose selected date follows its own buttons, as the calendar view's does. */
function Harness(overrides: Partial<SidebarProps>) {
  const [selected, setSelected] = useState(overrides.selectedDate ?? '2026-10-14');
  return <Sidebar {...props(overrides)} selectedDate={selected} onSelectDate={setSelected} />;
}

const dayButtons = () => within(screen.getByRole('group', { name: 'Choose a day' })).getAllByRole('button');
const agenda = () => screen.getByRole('region', { name: 'Upcoming events' });

describe('Sidebar frame', () => {
  it('is a labelled region, hidden from assistive technology and inert while closed', () => {
    const { rerender, container } = render(<Sidebar {...props()} taskSection={<section>Your tasks</section>} />);
    expect(screen.getByRole('complementary', { name: 'Calendar overview and upcoming events' })).toBeVisible();
    expect(screen.getByText('Your tasks')).toBeInTheDocument();

    rerender(<Sidebar {...props({ open: false })} />);
    const aside = container.querySelector('aside')!;
    expect(aside).toHaveAttribute('aria-hidden', 'true');
    expect(aside).toHaveAttribute('inert');
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('offers the close button only when the workspace lets the sidebar close', async () => {
    const onClose = vi.fn();
    const { rerender } = render(<Sidebar {...props()} />);
    expect(screen.queryByRole('button', { name: 'Close calendar sidebar' })).toBeNull();
    rerender(<Sidebar {...props({ onClose })} />);
    await userEvent.click(screen.getByRole('button', { name: 'Close calendar sidebar' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('month grid', () => {
  it('shows the six weeks of the selected month with labels and states', () => {
    render(<Sidebar {...props({ today: '2026-10-13' })} />);
    expect(screen.getByRole('button', { name: /October 2026/ })).toHaveAttribute('aria-expanded', 'true');
    const days = dayButtons();
    expect(days).toHaveLength(42);
    expect(days[0]).toHaveAccessibleName('Monday, September 28');
    expect(days[0]).toHaveClass('is-outside');
    expect(days[41]).toHaveAccessibleName('Sunday, November 8');
    const selected = screen.getByRole('button', { name: 'Wednesday, October 14' });
    expect(selected).toHaveAttribute('aria-pressed', 'true');
    expect(selected).toHaveClass('is-selected');
    expect(selected).not.toHaveClass('is-outside');
    expect(screen.getByRole('button', { name: 'Tuesday, October 13' })).toHaveClass('is-today');
    expect(screen.getByRole('button', { name: 'Tuesday, October 13' })).toHaveAttribute('aria-pressed', 'false');
  });

  it.each([
    ['Next month', 'November 2026', 'Monday, October 26', 'Sunday, November 1'],
    ['Previous month', 'September 2026', 'Monday, August 31', 'Tuesday, September 1'],
  ])('%s selects the 1st of %s and the grid follows', async (button, heading, firstDay, selectedDay) => {
    render(<Harness />);
    await userEvent.click(screen.getByRole('button', { name: button }));
    expect(screen.getByRole('button', { name: new RegExp(heading) })).toBeInTheDocument();
    expect(dayButtons()[0]).toHaveAccessibleName(firstDay);
    expect(screen.getByRole('button', { name: selectedDay })).toHaveAttribute('aria-pressed', 'true');
  });

  it('selects a day when it is activated', async () => {
    const onSelectDate = vi.fn();
    render(<Sidebar {...props({ onSelectDate })} />);
    await userEvent.click(screen.getByRole('button', { name: 'Monday, November 2' }));
    expect(onSelectDate).toHaveBeenCalledWith('2026-11-02');
  });

  it('is one Tab stop, and the arrow keys move the selected day and the focus inside it', async () => {
    const user = userEvent.setup();
    render(<Harness />);
    const selected = () => screen.getByRole('button', { pressed: true });
    // Only the selected day takes the focus from outside.
    expect(dayButtons().filter((day) => day.tabIndex === 0)).toEqual([selected()]);
    await user.click(screen.getByRole('button', { name: 'Next month' }));
    await user.click(screen.getByRole('button', { name: 'Previous month' }));
    await user.tab();
    await user.tab();
    expect(selected()).toHaveFocus();
    expect(selected()).toHaveAccessibleName('Thursday, October 1');

    for (const [key, name] of [
      ['{ArrowRight}', 'Friday, October 2'],
      ['{ArrowDown}', 'Friday, October 9'],
      ['{End}', 'Sunday, October 11'],
      ['{ArrowRight}', 'Monday, October 12'],
      ['{PageUp}', 'Saturday, September 12'],
      ['{ArrowUp}', 'Saturday, September 5'],
    ] as const) {
      await user.keyboard(key);
      expect(selected()).toHaveAccessibleName(name);
      expect(selected()).toHaveFocus();
    }
    // Tab leaves the grid at once, whichever day has the focus.
    await user.tab();
    expect(screen.getByRole('group', { name: 'Choose a day' })).not.toContainElement(
      document.activeElement as HTMLElement,
    );
  });

  it('draws at most three dots per day, coloured by the event', () => {
    const busy: FeedEvent[] = [0, 1, 2, 3, 4].map((hour) =>
      timed(`2026-10-20T0${hour}:00:00Z`, `2026-10-20T0${hour}:30:00Z`, hour === 0 ? {} : { color: '#3b7ce9' }),
    );
    render(<Sidebar {...props({ events: [...busy, allDay('2026-10-21', '2026-10-22', { color: '#f06451' })] })} />);
    const dots = (name: string) => screen.getByRole('button', { name }).querySelectorAll('.sidebar-dot');
    expect(dots('Tuesday, October 20')).toHaveLength(3);
    expect((dots('Tuesday, October 20')[0] as HTMLElement).style.background).toBe('rgb(164, 173, 151)');
    expect((dots('Wednesday, October 21')[0] as HTMLElement).style.background).toBe('rgb(240, 100, 81)');
    expect(dots('Thursday, October 22')).toHaveLength(0);
  });

  it('stores its expansion under the task key and reads it back', async () => {
    const { unmount } = render(<Sidebar {...props()} />);
    await userEvent.click(screen.getByRole('button', { name: /October 2026/ }));
    expect(localStorage.getItem(`${TASK_KEY}:mini-calendar-expanded`)).toBe('false');
    expect(screen.queryByRole('group', { name: 'Choose a day' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Next month' })).toBeNull();
    unmount();

    render(<Sidebar {...props()} />);
    expect(screen.getByRole('button', { name: /October 2026/ })).toHaveAttribute('aria-expanded', 'false');
    await userEvent.click(screen.getByRole('button', { name: /October 2026/ }));
    expect(localStorage.getItem(`${TASK_KEY}:mini-calendar-expanded`)).toBe('true');
    expect(dayButtons()).toHaveLength(42);
  });

  it('counts anything stored but false as expanded', () => {
    localStorage.setItem(`${TASK_KEY}:mini-calendar-expanded`, 'no');
    render(<Sidebar {...props()} />);
    expect(dayButtons()).toHaveLength(42);
  });
});

describe('Coming up', () => {
  it('reaches past the month grid to the selected date plus seven days', () => {
    render(
      <Sidebar
        {...props({
          selectedDate: '2026-11-30',
          today: '2026-11-30',
          events: [timed('2026-12-07T10:00:00Z', '2026-12-07T11:00:00Z', { title: 'Beyond the grid' })],
        })}
      />,
    );
    expect(dayButtons()[41]).toHaveAccessibleName('Sunday, December 6');
    expect(within(agenda()).getByRole('heading', { name: 'Monday Dec 7' })).toBeInTheDocument();
    expect(within(agenda()).getByText('Beyond the grid')).toBeInTheDocument();
  });

  it('marks rows past, current or upcoming, badges the current one, and opens the day', async () => {
    const onSelectDay = vi.fn();
    const events = [
      allDay('2026-10-14', '2026-10-15', { title: 'Holiday' }),
      timed('2026-10-14T10:59:00Z', '2026-10-14T11:59:00Z', { title: 'Done', calendarName: 'Home' }),
      timed('2026-10-15T09:00:00Z', '2026-10-15T09:45:00Z', { title: 'Later' }),
    ];
    render(<Sidebar {...props({ events, onSelectDay })} />);
    const row = (title: string) => within(agenda()).getByText(title).closest('button')!;
    expect(row('Holiday')).toHaveClass('is-current');
    expect(row('Holiday')).toHaveTextContent('All day');
    expect(within(row('Holiday')).getByText('Now')).toBeInTheDocument();
    expect(row('Done')).toHaveClass('is-past');
    expect(row('Done')).toHaveTextContent('10:59 AM – 11:59 AM');
    expect(row('Done')).toHaveTextContent('Home');
    expect(within(row('Done')).queryByText('Now')).toBeNull();
    expect(row('Later')).toHaveClass('is-upcoming');
    expect(
      within(agenda())
        .getAllByRole('heading')
        .map((h) => h.textContent),
    ).toEqual(['Coming up', 'Today Oct 14', 'Tomorrow Oct 15']);

    await userEvent.click(row('Later'));
    expect(onSelectDay).toHaveBeenCalledWith('2026-10-15');
  });

  it.each([
    ['Loading calendars…', 'Loading events…'],
    ['Connect Google or Apple Calendar to bring in your calendars.', 'No events in the next week.'],
    ['Calendar connections are not ready. Check your account setup.', "Events aren't available yet."],
  ])('with the status %j and no events says %j', (status, text) => {
    render(<Sidebar {...props({ status, events: [timed('2026-10-30T10:00:00Z', '2026-10-30T11:00:00Z')] })} />);
    expect(within(agenda()).getByText(text)).toBeInTheDocument();
  });
});

describe('connection notice', () => {
  it.each([
    [
      {
        changeWarning: 'Moved, but guests were not told.',
        connectionMessage: 'Google could not connect.',
        status: 'Loading calendars…',
      },
      'Moved, but guests were not told.',
    ],
    [
      { connectionMessage: 'Google could not connect. Try Add account again.', status: 'Loading calendars…' },
      'Google could not connect. Try Add account again.',
    ],
    [{ status: 'Could not load your calendars.' }, 'Could not load your calendars.'],
  ])('shows the first text that has something to say (%j)', (texts, shown) => {
    render(<Sidebar {...props(texts)} />);
    expect(screen.getByRole('status')).toHaveTextContent(shown);
  });

  it.each([
    ['the settings panel is open', { settingsOpen: true }],
    ['account settings are not offered', { offersAccountSettings: false }],
    ['there is nothing to say', { status: '' }],
  ])('stays away while %s', (_, overrides) => {
    render(<Sidebar {...props({ status: 'Could not load your calendars.', ...overrides })} />);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('offers the connections once a feed without accounts has arrived', async () => {
    const connect = vi.fn();
    const status = 'Connect Google or Apple Calendar to bring in your calendars.';
    const apple = <button type="button">Add Apple Calendar</button>;
    const { rerender } = render(
      <Sidebar {...props({ status, accounts: [], hasFeed: false, connect, appleConnect: apple })} />,
    );
    expect(screen.queryByRole('button', { name: 'Connect Google Calendar' })).toBeNull();

    rerender(<Sidebar {...props({ status, accounts: [], connect, appleConnect: apple })} />);
    expect(screen.getByRole('status')).toHaveTextContent(status);
    expect(screen.getByRole('button', { name: 'Add Apple Calendar' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Connect Google Calendar' }));
    expect(connect).toHaveBeenCalledTimes(1);

    rerender(<Sidebar {...props({ status: 'Could not load your calendars.', connect })} />);
    expect(screen.queryByRole('button', { name: 'Connect Google Calendar' })).toBeNull();

    // The calendar every user has on this device is not a connection: the offer stays.
    const own = [{ id: 'local:7f0c2a9e-user', email: 'ada@example.com' }];
    rerender(<Sidebar {...props({ status, accounts: own, connect, appleConnect: apple })} />);
    expect(screen.getByRole('button', { name: 'Connect Google Calendar' })).toBeInTheDocument();

    // A platform that cannot connect gets the notice without a button that would do nothing.
    rerender(<Sidebar {...props({ status, accounts: [], connect: undefined })} />);
    expect(screen.getByRole('status')).toHaveTextContent(status);
    expect(screen.queryByRole('button', { name: 'Connect Google Calendar' })).toBeNull();
  });
});
