import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { DatePicker, type DatePickerVariant } from './DatePicker';

function Harness({
  initial,
  onChange = () => {},
  variant,
}: {
  initial: string;
  onChange?: (date: string) => void;
  variant?: DatePickerVariant;
}) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <DatePicker
        value={value}
        label="Date"
        variant={variant}
        today="2026-10-14"
        onChange={(date) => {
          onChange(date);
          setValue(date);
        }}
      />
      <p>elsewhere</p>
    </>
  );
}

async function openPicker(initial: string) {
  const user = userEvent.setup();
  const onChange = vi.fn();
  render(<Harness initial={initial} onChange={onChange} />);
  await user.click(screen.getByRole('button', { name: 'Date' }));
  return { user, onChange, dialog: screen.getByRole('dialog', { name: 'Date picker' }) };
}

/** The LocalDate of the focused day button, which must also be the only tabbable one. */
function focusedDate(): string | undefined {
  const active = document.activeElement as HTMLElement;
  const tabbable = document.querySelectorAll('[data-date][tabindex="0"]');
  expect(tabbable).toHaveLength(1);
  expect(tabbable[0]).toBe(active);
  return active.dataset.date;
}

describe('DatePicker trigger', () => {
  it.each([
    ['field', 'Oct 14, 2026'],
    ['month', 'October 2026'],
    ['compact', 'Wed, Oct 14'],
  ] as const)('shows the %s variant as %s and reports whether it is open', async (variant, text) => {
    const user = userEvent.setup();
    render(<Harness initial="2026-10-14" variant={variant} />);
    const trigger = screen.getByRole('button', { name: 'Date' });
    expect(trigger).toHaveTextContent(text);
    expect(trigger).toHaveAttribute('aria-expanded', 'false');
    await user.click(trigger);
    expect(trigger).toHaveAttribute('aria-expanded', 'true');
    await user.click(trigger);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('still shows a value outside the bounds, and opens on the nearest day that can be chosen', async () => {
    const { user } = await openPicker('2019-06-01');
    expect(screen.getByRole('button', { name: 'Date' })).toHaveTextContent('Jun 1, 2019');
    expect(focusedDate()).toBe('2020-01-01');
    expect(screen.getByRole('button', { name: 'Previous month' })).toBeDisabled();
    await user.keyboard('{ArrowLeft}');
    expect(focusedDate()).toBe('2020-01-01');
  });
});

describe('DatePicker days level', () => {
  it('lays out October 2026 from 2026-09-28 to 2026-11-08 with its marks', async () => {
    const { dialog } = await openPicker('2026-10-20');
    const table = within(dialog).getByRole('table', { name: 'October 2026' });
    const days = within(table).getAllByRole('button');
    expect(days).toHaveLength(42);
    expect(days[0]).toHaveAttribute('data-date', '2026-09-28');
    expect(days[41]).toHaveAttribute('data-date', '2026-11-08');
    expect(
      within(table)
        .getAllByRole('columnheader')
        .map((th) => th.textContent),
    ).toEqual(['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su']);

    const outside = days.filter((day) => day.hasAttribute('data-outside')).map((day) => day.dataset.date);
    expect(outside).toEqual([
      '2026-09-28',
      '2026-09-29',
      '2026-09-30',
      ...Array.from({ length: 8 }, (_, i) => `2026-11-0${i + 1}`),
    ]);

    const today = within(table).getByRole('button', { name: 'Wednesday, October 14, 2026' });
    expect(today).toHaveAttribute('aria-current', 'date');
    expect(today).toHaveTextContent('14');
    const chosen = within(table).getByRole('button', { pressed: true });
    expect(chosen).toHaveAttribute('data-date', '2026-10-20');
    expect(focusedDate()).toBe('2026-10-20');
  });

  it('disables the days past the latest date and the next-month arrow there', async () => {
    await openPicker('2040-12-28');
    expect(screen.getByRole('button', { name: 'Tuesday, January 1, 2041' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Monday, December 31, 2040' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Next month' })).toBeDisabled();
  });
});

describe('DatePicker keys', () => {
  it.each([
    ['2026-01-31', '{PageDown}', '2026-02-28', 'February 2026'],
    ['2026-01-31', '{Shift>}{PageDown}{/Shift}', '2027-01-31', 'January 2027'],
    ['2026-03-31', '{PageUp}', '2026-02-28', 'February 2026'],
    ['2020-01-15', '{PageUp}', '2020-01-01', 'January 2020'],
    ['2040-12-28', '{ArrowRight}{ArrowRight}{ArrowRight}', '2040-12-31', 'December 2040'],
    ['2040-12-28', '{End}', '2040-12-30', 'December 2040'],
    ['2026-10-01', '{Home}', '2026-09-28', 'September 2026'],
    ['2026-10-14', '{ArrowUp}{ArrowUp}{ArrowLeft}', '2026-09-29', 'September 2026'],
    ['2026-10-28', '{ArrowDown}', '2026-11-04', 'November 2026'],
    ['2026-10-14', 'x{Tab}', undefined, 'October 2026'],
  ])('from %s, %s focuses %s', async (start, keys, expected, month) => {
    const { user } = await openPicker(start);
    await user.keyboard(keys);
    expect(screen.getByRole('table', { name: month })).toBeInTheDocument();
    if (expected) {
      expect(focusedDate()).toBe(expected);
    } else {
      // Other keys do nothing to the grid: Tab simply leaves it.
      expect(document.activeElement).not.toHaveAttribute('data-date');
      expect(document.querySelector('[data-date][tabindex="0"]')).toHaveAttribute('data-date', start);
    }
  });

  it('keeps its keys away from the calendar’s shortcuts', async () => {
    const shortcut = vi.fn();
    window.addEventListener('keydown', shortcut);
    try {
      const { user } = await openPicker('2026-10-14');
      await user.keyboard('{ArrowRight}3');
      expect(shortcut).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', shortcut);
    }
  });

  it('chooses the focused day with Enter and returns the focus to the trigger', async () => {
    const { user, onChange } = await openPicker('2026-10-14');
    await user.keyboard('{ArrowRight}{Enter}');
    expect(onChange).toHaveBeenCalledWith('2026-10-15');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    const trigger = screen.getByRole('button', { name: 'Date' });
    expect(trigger).toHaveFocus();
    expect(trigger).toHaveTextContent('Oct 15, 2026');
  });

  it('closes with Escape without choosing', async () => {
    const { user, onChange } = await openPicker('2026-10-14');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Date' })).toHaveFocus();
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('DatePicker heading, levels and footer', () => {
  it('steps months with the arrows onto their first days', async () => {
    const { user } = await openPicker('2026-01-31');
    await user.click(screen.getByRole('button', { name: 'Next month' }));
    expect(screen.getByRole('table', { name: 'February 2026' })).toBeInTheDocument();
    expect(document.querySelector('[data-date][tabindex="0"]')).toHaveAttribute('data-date', '2026-02-01');
    await user.click(screen.getByRole('button', { name: 'Previous month' }));
    await user.click(screen.getByRole('button', { name: 'Previous month' }));
    expect(screen.getByRole('table', { name: 'December 2025' })).toBeInTheDocument();
  });

  it('shows November 2025 with its first day focused when 2025 is chosen from November 2026', async () => {
    const { user } = await openPicker('2026-11-20');
    const yearButton = screen.getByRole('button', { name: 'Choose year' });
    expect(yearButton).toHaveTextContent('2026');
    await user.click(yearButton);
    expect(yearButton).toHaveAttribute('aria-expanded', 'true');
    const years = within(screen.getByRole('group', { name: 'Years' })).getAllByRole('button');
    expect(years.map((b) => b.textContent)).toEqual(Array.from({ length: 21 }, (_, i) => String(2020 + i)));
    expect(
      within(screen.getByRole('group', { name: 'Years' })).getByRole('button', { pressed: true }),
    ).toHaveTextContent('2026');

    await user.click(screen.getByRole('button', { name: '2025' }));
    expect(screen.getByRole('table', { name: 'November 2025' })).toBeInTheDocument();
    expect(focusedDate()).toBe('2025-11-01');
    expect(yearButton).toHaveAttribute('aria-expanded', 'false');
  });

  it('chooses a month of the shown year from the months level', async () => {
    const { user } = await openPicker('2026-10-14');
    const monthButton = screen.getByRole('button', { name: 'Choose month' });
    expect(monthButton).toHaveTextContent('October');
    await user.click(monthButton);
    const months = screen.getByRole('group', { name: 'Months' });
    expect(within(months).getAllByRole('button')).toHaveLength(12);
    expect(within(months).getByRole('button', { pressed: true })).toHaveTextContent('Oct');
    await user.click(within(months).getByRole('button', { name: 'Mar' }));
    expect(screen.getByRole('table', { name: 'March 2026' })).toBeInTheDocument();
    expect(focusedDate()).toBe('2026-03-01');
    // The month button toggles back to the days level as well.
    await user.click(monthButton);
    await user.click(monthButton);
    expect(screen.getByRole('table', { name: 'March 2026' })).toBeInTheDocument();
  });

  it('chooses today from the footer and closes from Close', async () => {
    const { user, onChange } = await openPicker('2026-01-05');
    await user.click(screen.getByRole('button', { name: 'Today' }));
    expect(onChange).toHaveBeenCalledWith('2026-10-14');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Date' }));
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Date' })).toHaveFocus();
    expect(onChange).toHaveBeenCalledTimes(1);
  });

  it('closes when the user presses elsewhere, and reopens on the value', async () => {
    const { user } = await openPicker('2026-10-14');
    await user.keyboard('{PageDown}');
    await user.click(screen.getByText('elsewhere'));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Date' }));
    expect(screen.getByRole('table', { name: 'October 2026' })).toBeInTheDocument();
    expect(focusedDate()).toBe('2026-10-14');
  });

  it('places itself above a trigger near the bottom of a short window', async () => {
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(400);
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1000);
    const user = userEvent.setup();
    render(<Harness initial="2026-10-14" />);
    const trigger = screen.getByRole('button', { name: 'Date' });
    vi.spyOn(trigger, 'getBoundingClientRect').mockReturnValue(
      DOMRect.fromRect({ x: 40, y: 300, width: 120, height: 32 }),
    );
    await user.click(trigger);
    const dialog = screen.getByRole('dialog', { name: 'Date picker' });
    expect(dialog.style.maxHeight).toBe('280px');
    expect(dialog.style.top).toBe('12px');
    expect(dialog.style.left).toBe('40px');
  });

  it('follows its trigger on resize and outside scrolls, not on its own scrolling', async () => {
    const user = userEvent.setup();
    render(<Harness initial="2026-10-14" />);
    const trigger = screen.getByRole('button', { name: 'Date' });
    const rect = vi.spyOn(trigger, 'getBoundingClientRect');
    rect.mockReturnValue(DOMRect.fromRect({ x: 40, y: 40, width: 120, height: 32 }));
    await user.click(trigger);
    const dialog = screen.getByRole('dialog', { name: 'Date picker' });
    expect(dialog.style.top).toBe('80px');

    rect.mockReturnValue(DOMRect.fromRect({ x: 40, y: 100, width: 120, height: 32 }));
    act(() => {
      dialog.dispatchEvent(new Event('scroll'));
    });
    expect(dialog.style.top).toBe('80px');
    act(() => {
      document.body.dispatchEvent(new Event('scroll'));
    });
    expect(dialog.style.top).toBe('140px');

    rect.mockReturnValue(DOMRect.fromRect({ x: 60, y: 40, width: 120, height: 32 }));
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(dialog.style.left).toBe('60px');
  });
});
