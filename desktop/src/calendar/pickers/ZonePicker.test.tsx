import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ZonePicker } from './ZonePicker';

function Harness({ initial, onChange = () => {} }: { initial: string; onChange?: (zone: string) => void }) {
  const [zone, setZone] = useState(initial);
  return (
    <>
      <ZonePicker
        value={zone}
        referenceDate="2026-10-14"
        onChange={(next) => {
          onChange(next);
          setZone(next);
        }}
      />
      <p>elsewhere</p>
    </>
  );
}

async function openPicker(initial = 'Europe/Lisbon') {
  const user = userEvent.setup();
  const onChange = vi.fn();
  render(<Harness initial={initial} onChange={onChange} />);
  await user.click(screen.getByRole('button', { name: /^Calendar timezone:/ }));
  const dialog = screen.getByRole('dialog', { name: 'Calendar timezone' });
  return { user, onChange, dialog, list: within(dialog).getByRole('group', { name: 'Timezones' }) };
}

const trigger = () => screen.getByRole('button', { name: /^Calendar timezone:/ });

describe('ZonePicker trigger', () => {
  it.each([
    ['Asia/Kolkata', 'UTC+5:30', 'Asia / Kolkata'],
    ['UTC', 'UTC', 'UTC'],
    ['America/New_York', 'UTC-4', 'America / New York'],
  ])('for %s shows %s', (zone, text, name) => {
    render(<Harness initial={zone} />);
    expect(trigger()).toHaveTextContent(text);
    expect(trigger()).toHaveAccessibleName(`Calendar timezone: ${name}. Change timezone`);
    expect(trigger()).toHaveAttribute('title', name);
  });
});

describe('ZonePicker popover', () => {
  it('opens with an empty, focused search and every zone, the value pressed', async () => {
    const { dialog, list } = await openPicker('Asia/Kolkata');
    expect(trigger()).toHaveAttribute('aria-expanded', 'true');
    expect(within(dialog).getByRole('heading', { name: 'Your calendar, anywhere' })).toBeInTheDocument();
    expect(within(dialog).getByText('Events and hours follow this timezone.')).toBeInTheDocument();
    const search = within(dialog).getByRole('searchbox', { name: 'Search timezones' });
    expect(search).toHaveFocus();
    expect(search).toHaveAttribute('placeholder', 'Search city or timezone…');

    const zones = within(list).getAllByRole('button');
    expect(zones.length).toBeGreaterThanOrEqual(418);
    const names = zones.map((button) => button.firstElementChild!.textContent!);
    expect(names).toContain('UTC');
    expect(new Set(names).size).toBe(names.length);
    const pressed = within(list).getByRole('button', { pressed: true });
    expect(pressed).toHaveTextContent('Asia / Kolkata');
    expect(pressed).toHaveTextContent('GMT+5:30');
  });

  it('lists zones only while open', async () => {
    const { user } = await openPicker();
    await user.click(trigger());
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(screen.queryByRole('group', { name: 'Timezones' })).not.toBeInTheDocument();
  });

  it('finds “new” anywhere in the name, not just at the start', async () => {
    const { user, dialog, list } = await openPicker();
    await user.type(within(dialog).getByRole('searchbox'), 'new');
    const names = within(list)
      .getAllByRole('button')
      .map((b) => b.firstElementChild!.textContent);
    expect(names).toEqual(expect.arrayContaining(['America / New York', 'America / North Dakota / New Salem']));
    expect(names.every((name) => name!.toLowerCase().includes('new'))).toBe(true);
  });

  it('says so when nothing matches', async () => {
    const { user, dialog, list } = await openPicker();
    await user.type(within(dialog).getByRole('searchbox'), 'atlantis');
    expect(within(list).queryAllByRole('button')).toHaveLength(0);
    expect(within(list).getByText('No matching timezones.')).toBeInTheDocument();
  });

  it('starts each opening with an empty search', async () => {
    const { user, dialog } = await openPicker();
    await user.type(within(dialog).getByRole('searchbox'), 'tokyo');
    await user.click(screen.getByText('elsewhere'));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    await user.click(trigger());
    expect(screen.getByRole('searchbox')).toHaveValue('');
  });
});

describe('ZonePicker keys', () => {
  it('chooses the single match with Return and gives the focus back to the trigger', async () => {
    const { user, onChange } = await openPicker();
    await user.keyboard('tokyo{Enter}');
    expect(onChange).toHaveBeenCalledWith('Asia/Tokyo');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(trigger()).toHaveFocus();
    expect(trigger()).toHaveTextContent('UTC+9');
  });

  it('does nothing on Return while several zones match', async () => {
    const { user, onChange } = await openPicker();
    await user.keyboard('new{Enter}');
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('walks the list with Down and Up, stopping at both ends', async () => {
    const { user, list } = await openPicker();
    await user.keyboard('new york');
    await user.keyboard('{ArrowDown}');
    const buttons = within(list).getAllByRole('button');
    expect(buttons).toHaveLength(1);
    expect(buttons[0]).toHaveFocus();
    await user.keyboard('{ArrowDown}{ArrowUp}');
    expect(buttons[0]).toHaveFocus();

    await user.clear(screen.getByRole('searchbox'));
    await user.keyboard('america/new{ArrowDown}');
    // "america/new" does not match the display names, which read "America / New …".
    expect(screen.getByText('No matching timezones.')).toBeInTheDocument();
  });

  it('moves through several matches and chooses with Enter on a zone', async () => {
    const { user, list, onChange } = await openPicker();
    await user.keyboard('europe / b{ArrowDown}');
    const buttons = within(list).getAllByRole('button');
    expect(buttons.length).toBeGreaterThan(3);
    await user.keyboard('{ArrowDown}{ArrowDown}{ArrowUp}');
    expect(buttons[1]).toHaveFocus();
    for (let i = 0; i < buttons.length + 2; i += 1) await user.keyboard('{ArrowDown}');
    expect(buttons.at(-1)).toHaveFocus();
    await user.keyboard('{Enter}');
    expect(onChange).toHaveBeenCalledWith(buttons.at(-1)!.firstElementChild!.textContent!.replaceAll(' / ', '/'));
    expect(trigger()).toHaveFocus();
  });

  it('keeps digits typed in the list from reaching the calendar’s shortcuts', async () => {
    const shortcut = vi.fn();
    window.addEventListener('keydown', shortcut);
    try {
      const { user } = await openPicker();
      await user.keyboard('{ArrowDown}3');
      expect(within(screen.getByRole('group', { name: 'Timezones' })).getAllByRole('button')[0]).toHaveFocus();
      expect(shortcut).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', shortcut);
    }
  });

  it('switches to the device zone', async () => {
    const { user, onChange } = await openPicker('Asia/Kolkata');
    await user.click(screen.getByRole('button', { name: 'Use device timezone' }));
    expect(onChange).toHaveBeenCalledWith(Intl.DateTimeFormat().resolvedOptions().timeZone);
    expect(trigger()).toHaveFocus();
  });
});
