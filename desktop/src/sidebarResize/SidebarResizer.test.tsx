import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { SIDEBAR_WIDTH_KEY } from './model';
import { SidebarResizer } from './SidebarResizer';

function container(width: number) {
  const element = document.createElement('main');
  Object.defineProperty(element, 'clientWidth', { value: width, configurable: true });
  document.body.append(element);
  return element;
}

beforeEach(() => localStorage.clear());

describe('SidebarResizer', () => {
  it('applies the stored width within what the window allows, and keeps what the keys choose', () => {
    localStorage.setItem(SIDEBAR_WIDTH_KEY, '450');
    const main = container(900);
    render(<SidebarResizer container={main} open />);
    const handle = screen.getByRole('separator', { name: 'Resize sidebar' });
    // 900 px leaves room for 420: the stored 450 shows as 420 until the window grows.
    expect(main.style.getPropertyValue('--desktop-sidebar-width')).toBe('420px');
    expect(handle).toHaveAttribute('aria-valuemax', '420');
    expect(handle).toHaveAttribute('aria-valuetext', '420 pixels');
    fireEvent.keyDown(handle, { key: 'ArrowLeft', shiftKey: true });
    expect(main.style.getPropertyValue('--desktop-sidebar-width')).toBe('380px');
    expect(localStorage.getItem(SIDEBAR_WIDTH_KEY)).toBe('380');
    fireEvent.keyDown(handle, { key: 'Home' });
    expect(localStorage.getItem(SIDEBAR_WIDTH_KEY)).toBe('280');
    fireEvent.keyDown(handle, { key: 'ArrowRight', ctrlKey: true });
    expect(localStorage.getItem(SIDEBAR_WIDTH_KEY)).toBe('280');
  });

  it('leaves the keyboard order while the sidebar is closed', () => {
    render(<SidebarResizer container={container(1400)} open={false} />);
    const handle = screen.getByRole('separator', { hidden: true });
    expect(handle).toHaveAttribute('tabindex', '-1');
    expect(handle).not.toBeVisible();
  });
});
