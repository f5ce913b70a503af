import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { createUpdateController } from './controller';
import type { DownloadEvent, NativeUpdater } from './nativeUpdater';
import { UpdatePresenter } from './UpdatePresenter';
import { texts } from './texts';

beforeEach(() => localStorage.clear());

/** An updater whose download waits for the test, one event at a time. */
function steppedUpdater() {
  let emit: (event: DownloadEvent) => void = () => {};
  let finish: (error?: Error) => void = () => {};
  const restarts: number[] = [];
  const updater: NativeUpdater = {
    check: async () => ({ version: '0.2.0', body: 'Faster week view.', installedBySystem: false }),
    downloadAndInstall: (onEvent) =>
      new Promise<void>((resolve, reject) => {
        emit = onEvent;
        finish = (error) => (error ? reject(error) : resolve());
      }),
    restart: async () => {
      restarts.push(1);
    },
  };
  return { updater, emit: (event: DownloadEvent) => emit(event), finish: (error?: Error) => finish(error), restarts };
}

describe('update presenter', () => {
  it('offers the update in a banner, confirms, shows the download and restarts', async () => {
    const user = userEvent.setup();
    const native = steppedUpdater();
    const controller = createUpdateController(native.updater, '0.1.19');
    render(<UpdatePresenter controller={controller} />);
    expect(screen.queryByRole('complementary')).toBeNull();
    await act(() => controller.check(false));
    const banner = screen.getByRole('complementary', { name: texts.bannerLabel });
    expect(banner).toHaveTextContent(texts.bannerTitle);
    expect(banner).toHaveTextContent('Plumdial 0.2.0');
    await user.click(screen.getByRole('button', { name: texts.restartToUpdate }));
    const dialog = screen.getByRole('dialog', { name: 'Plumdial 0.2.0' });
    expect(screen.queryByRole('complementary')).toBeNull();
    expect(dialog).toHaveTextContent(texts.eyebrow);
    expect(dialog.querySelector('.venna-update-notes')).toHaveTextContent('Faster week view.');
    expect(dialog).toHaveTextContent(texts.explanation);
    await user.click(screen.getByRole('button', { name: texts.installAndRestart }));
    expect(dialog).toHaveTextContent(texts.keepOpen);
    expect(screen.getByRole('button', { name: texts.updating })).toBeDisabled();
    expect(screen.getByRole('button', { name: texts.notNow })).toBeDisabled();
    act(() => native.emit({ event: 'Started', data: { contentLength: 200 } }));
    act(() => native.emit({ event: 'Progress', data: { chunkLength: 90 } }));
    expect(screen.getByRole('progressbar', { name: texts.progressLabel })).toHaveAttribute('value', '45');
    expect(screen.getByRole('status')).toHaveTextContent('Downloading update… 45%');
    // Escape asks to close; while busy that is refused.
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    act(() => native.emit({ event: 'Finished' }));
    expect(screen.getByRole('status')).toHaveTextContent(texts.installing);
    await act(async () => native.finish());
    expect(native.restarts).toHaveLength(1);
    expect(screen.getByRole('status')).toHaveTextContent(texts.restarting);
    expect(screen.getByRole('button', { name: texts.restartPlumdial })).toBeEnabled();
  });

  it('after a refused install, closes the dialog and the banner says why', async () => {
    const user = userEvent.setup();
    const native = steppedUpdater();
    const controller = createUpdateController(native.updater, '0.1.19');
    render(<UpdatePresenter controller={controller} />);
    await act(() => controller.check(false));
    await user.click(screen.getByRole('button', { name: texts.restartToUpdate }));
    await user.click(screen.getByRole('button', { name: texts.installAndRestart }));
    await act(async () => native.finish(new Error('The update’s signature does not match the archive')));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('complementary')).toHaveTextContent(texts.installFailed);
    await user.click(screen.getByRole('button', { name: texts.later }));
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('closes on Escape or “Not now” when not busy', async () => {
    const user = userEvent.setup();
    const controller = createUpdateController(steppedUpdater().updater, '0.1.19');
    render(<UpdatePresenter controller={controller} />);
    await act(() => controller.check(false));
    await user.click(screen.getByRole('button', { name: texts.restartToUpdate }));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(screen.getByRole('button', { name: texts.restartToUpdate }));
    await user.click(screen.getByRole('button', { name: texts.notNow }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
