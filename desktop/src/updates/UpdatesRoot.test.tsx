import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AUTO_CHECK_DELAY_MS, AUTO_CHECK_INTERVAL_MS, createUpdateController } from './controller';
import type { NativeUpdater } from './nativeUpdater';
import { UpdatesRoot } from './UpdatePresenter';

const native: NativeUpdater = {
  check: async () => null,
  downloadAndInstall: async () => {},
  restart: async () => {},
};

afterEach(() => {
  vi.useRealTimers();
  delete window.__PLUMDIAL__;
});

describe('updates beside the root view', () => {
  it('check automatically inside the shell only, and stop when the page goes', () => {
    vi.useFakeTimers();
    const controller = createUpdateController(native, '0.1.19');
    const check = vi.spyOn(controller, 'check');
    const browser = render(<UpdatesRoot controller={controller} />);
    act(() => vi.advanceTimersByTime(AUTO_CHECK_DELAY_MS * 2));
    expect(check).not.toHaveBeenCalled();
    browser.unmount();

    window.__PLUMDIAL__ = { invoke: async () => null, listen: () => () => {} };
    const desktop = render(<UpdatesRoot controller={controller} />);
    act(() => vi.advanceTimersByTime(AUTO_CHECK_DELAY_MS));
    expect(check).toHaveBeenCalledTimes(1);
    expect(check).toHaveBeenLastCalledWith(false);
    desktop.unmount();
    act(() => vi.advanceTimersByTime(AUTO_CHECK_INTERVAL_MS * 3));
    expect(check).toHaveBeenCalledTimes(1);
  });
});
