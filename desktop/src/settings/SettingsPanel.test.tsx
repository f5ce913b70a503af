import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AppearanceStore } from './appearance';
import { SettingsPanel, type SettingsPanelProps } from './SettingsPanel';

function renderPanel(props: Partial<SettingsPanelProps> = {}) {
  const appearance = new AppearanceStore();
  appearance.initialize(() => Promise.resolve());
  const onClose = vi.fn();
  render(
    <SettingsPanel
      accountEmail="ann@example.com"
      onClose={onClose}
      onSignOut={() => {}}
      signingOut={false}
      message=""
      appearance={appearance}
      {...props}
    />,
  );
  return { onClose, appearance };
}

beforeEach(() => localStorage.clear());

describe('SettingsPanel', () => {
  it('moves between its tabs with the arrow keys, Home and End, wrapping around', async () => {
    const user = userEvent.setup();
    renderPanel({ initialTab: 'Preferences' });
    const tab = (name: string) => screen.getByRole('tab', { name });
    expect(tab('Preferences')).toHaveAttribute('aria-selected', 'true');
    tab('Preferences').focus();
    await user.keyboard('{ArrowRight}');
    expect(tab('Connections')).toHaveAttribute('aria-selected', 'true');
    expect(tab('Connections')).toHaveFocus();
    await user.keyboard('{ArrowRight}');
    expect(tab('Account')).toHaveAttribute('aria-selected', 'true');
    await user.keyboard('{ArrowLeft}');
    expect(tab('Connections')).toHaveAttribute('aria-selected', 'true');
    await user.keyboard('{Home}');
    expect(tab('Account')).toHaveAttribute('aria-selected', 'true');
    await user.keyboard('{End}');
    expect(tab('Connections')).toHaveAttribute('aria-selected', 'true');
  });

  it('says how many calendars and accounts, in the singular where it is one', async () => {
    const user = userEvent.setup();
    renderPanel({ counts: { calendars: 2, accounts: 1 } });
    await user.click(screen.getByRole('tab', { name: 'Connections' }));
    expect(screen.getByText('2 calendars connected across 1 account.')).toBeInTheDocument();
  });

  it('puts a refused menu bar switch back and says so', async () => {
    const user = userEvent.setup();
    let refuse = true;
    const setVisible = vi.fn(() => (refuse ? Promise.reject(new Error('no')) : Promise.resolve()));
    renderPanel({ initialTab: 'Preferences', menuBar: { visible: () => true, setVisible } });
    const menuSwitch = screen.getByRole('switch', { name: /Show event in menu bar/ });
    expect(menuSwitch).toBeChecked();
    await user.click(menuSwitch);
    await waitFor(() => expect(menuSwitch).toBeChecked());
    expect(screen.getByText('Couldn’t update the menu bar. Give it another try.')).toBeInTheDocument();
    refuse = false;
    await user.click(menuSwitch);
    await waitFor(() => expect(menuSwitch).not.toBeChecked());
    expect(setVisible).toHaveBeenLastCalledWith(false);
  });

  it('shows the pressed appearance and restores it when the window refuses', async () => {
    const user = userEvent.setup();
    const appearance = new AppearanceStore();
    let refuse = false;
    appearance.initialize(() => (refuse ? Promise.reject(new Error('no')) : Promise.resolve()));
    renderPanel({ initialTab: 'Preferences', appearance });
    const button = (name: string) => screen.getByRole('button', { name });
    expect(button('System')).toHaveAttribute('aria-pressed', 'true');
    await user.click(button('Black'));
    await waitFor(() => expect(button('Black')).toHaveAttribute('aria-pressed', 'true'));
    expect(document.documentElement.dataset.appearance).toBe('black');
    refuse = true;
    await user.click(button('Light'));
    await waitFor(() => expect(button('Black')).toHaveAttribute('aria-pressed', 'true'));
    expect(screen.getByText('Couldn’t change appearance. Give it another try.')).toBeInTheDocument();
    expect(localStorage.getItem('venna:appearance:v1')).toBe('black');
  });

  it('lets the icon be chosen and restored, with every button resting while the first read runs', async () => {
    const user = userEvent.setup();
    let answer: (id: string) => void = () => {};
    const set = vi.fn(() => Promise.resolve());
    const appIcon = { get: () => new Promise<string>((resolve) => (answer = resolve)), set };
    renderPanel({ initialTab: 'Preferences', appIcon });
    const dark = screen.getByRole('button', { name: 'Today, dark app icon' });
    const restore = screen.getByRole('button', { name: 'Restore original icon' });
    expect(dark).toBeDisabled();
    await act(async () => answer('bird-light'));
    expect(screen.getByRole('button', { name: 'Plumdial, light app icon' })).toHaveAttribute('aria-pressed', 'true');
    await user.click(dark);
    expect(set).toHaveBeenLastCalledWith('today-dark');
    await waitFor(() => expect(dark).toHaveAttribute('aria-pressed', 'true'));
    expect(restore).toBeEnabled();
    await user.click(restore);
    await waitFor(() => expect(restore).toBeDisabled());
    expect(screen.queryByText(/launcher/)).toBeNull();
    expect(screen.queryAllByRole('button', { pressed: true }).filter((b) => b.closest('.plumdial-icon-grid'))).toEqual(
      [],
    );
  });

  it('says so when the desktop shows the launcher’s icon rather than the window’s', async () => {
    const appIcon = {
      get: () => Promise.resolve('default'),
      set: () => Promise.resolve(),
      shown: () => Promise.resolve(false),
    };
    renderPanel({ initialTab: 'Preferences', appIcon });
    expect(await screen.findByText(/shows the icon of Plumdial’s launcher/)).toBeInTheDocument();
  });
});
