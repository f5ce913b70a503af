import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { AppUpdatesSection } from './AppUpdatesSection';
import { AUTO_CHECK_KEY, createUpdateController } from './controller';
import type { FoundUpdate, NativeUpdater } from './nativeUpdater';
import { texts } from './texts';

function native(found: () => FoundUpdate | null, hold?: Promise<void>): NativeUpdater {
  return {
    async check() {
      await hold;
      return found();
    },
    async downloadAndInstall() {},
    async restart() {},
  };
}

beforeEach(() => localStorage.clear());

describe('App updates section', () => {
  it('shows this build’s version, checks on request, and says when it last checked', async () => {
    const user = userEvent.setup();
    let release = () => {};
    const hold = new Promise<void>((resolve) => (release = resolve));
    const controller = createUpdateController(
      native(() => null, hold),
      __PLUMDIAL_CONFIG__.version,
    );
    const { container } = render(<AppUpdatesSection controller={controller} />);
    const section = container.querySelector('.venna-app-updates')!;
    expect(section.querySelector('.venna-update-version')).toHaveTextContent('Plumdial 0.1.19');
    expect(section.querySelector('.venna-update-version-dot')).not.toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent(texts.quiet);
    expect(section.querySelector('.venna-update-checked')).toBeNull();
    const check = screen.getByRole('button', { name: texts.checkButton });
    await user.click(check);
    expect(screen.getByRole('status')).toHaveTextContent(texts.checking);
    expect(check).toBeDisabled();
    await act(async () => release());
    expect(screen.getByRole('status')).toHaveTextContent(texts.latest);
    expect(check).toBeEnabled();
    expect(section.querySelector('.venna-update-checked')).toHaveTextContent(
      /^Last checked \w{3} \d{1,2}, \d{1,2}:\d{2}/,
    );
    expect(screen.queryByRole('button', { name: texts.restartToUpdate })).toBeNull();
  });

  it('binds the switch to the stored preference', async () => {
    const user = userEvent.setup();
    localStorage.setItem(AUTO_CHECK_KEY, 'false');
    const controller = createUpdateController(
      native(() => null),
      '0.1.19',
    );
    render(<AppUpdatesSection controller={controller} />);
    const toggle = screen.getByRole('switch', { name: new RegExp(texts.autoCheck) });
    expect(toggle).not.toBeChecked();
    await user.click(toggle);
    expect(toggle).toBeChecked();
    expect(localStorage.getItem(AUTO_CHECK_KEY)).toBe('true');
    expect(controller.getSnapshot().autoCheck).toBe(true);
  });

  it('offers the restart for an update found, and leaves a system package’s update to the system', async () => {
    const user = userEvent.setup();
    let system = false;
    const controller = createUpdateController(
      native(() => ({ version: '0.2.0', body: '', installedBySystem: system })),
      '0.1.19',
    );
    const { container } = render(<AppUpdatesSection controller={controller} />);
    await user.click(screen.getByRole('button', { name: texts.checkButton }));
    expect(screen.getByRole('status')).toHaveTextContent('Plumdial 0.2.0 is ready to install.');
    const actions = within(container.querySelector<HTMLElement>('.venna-update-actions')!);
    await user.click(actions.getByRole('button', { name: texts.restartToUpdate }));
    expect(controller.getSnapshot().confirming).toBe(true);
    controller.cancelInstall();

    system = true;
    const other = createUpdateController(
      native(() => ({ version: '0.2.1', body: '', installedBySystem: system })),
      '0.1.19',
    );
    const second = render(<AppUpdatesSection controller={other} />);
    await user.click(within(second.container).getByRole('button', { name: texts.checkButton }));
    expect(within(second.container).getByRole('status')).toHaveTextContent(texts.systemUpdate('0.2.1'));
    expect(within(second.container).queryByRole('button', { name: texts.restartToUpdate })).toBeNull();
  });
});
