import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { mountApp } from './boot';
import { config, hasIdentityConfiguration } from './config';
import { AUTH_STORAGE_KEY, createIdentityClient } from '../account';
import { RootView } from './RootView';
import type { NativeBridge } from '../native';

const NOT_CONFIGURED =
  'Plumdial sign-in needs the project’s public Supabase settings. Add them to the local environment and rebuild the app.';

function installBridge(): string[] {
  const calls: string[] = [];
  const bridge: NativeBridge = {
    invoke: async (command) => {
      calls.push(command);
      return null;
    },
    listen: () => () => {},
  };
  window.__PLUMDIAL__ = bridge;
  return calls;
}

describe('boot', () => {
  it('raises the missing-container error and draws nothing', () => {
    const page = document.implementation.createHTMLDocument('Plumdial');
    page.body.innerHTML = '<div id="app"></div>';
    expect(() => mountApp(page)).toThrow(new Error('Plumdial could not find its app container.'));
    expect(page.body.innerHTML).toBe('<div id="app"></div>');
  });

  it('draws into the root element and reports the first paint once', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    document.body.innerHTML = '<div id="root"></div>';
    const root = mountApp();
    try {
      expect(await screen.findByRole('heading', { level: 1, name: 'Welcome back.' })).toBeInTheDocument();
      await vi.waitFor(() => expect(info).toHaveBeenCalledWith('Plumdial first paint'));
      // A few more frames: neither a re-render nor the development mode's
      // doubled effects may report it again.
      await act(async () => {
        screen.getByRole('button', { name: 'Create an account' }).click();
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      });
      expect(info.mock.calls.filter(([line]) => line === 'Plumdial first paint')).toHaveLength(1);
    } finally {
      act(() => root.unmount());
      document.body.innerHTML = '';
    }
  });
});

describe('RootView without identity configuration', () => {
  it('shows the alert and disables every account action', () => {
    render(<RootView auth={null} />);
    expect(screen.getByRole('heading', { level: 1, name: 'Welcome back.' })).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent(NOT_CONFIGURED);
    for (const name of ['Google', 'Apple', 'Sign in']) {
      expect(screen.getByRole('button', { name })).toBeDisabled();
    }
    // Switching screens still works, so the other screens can be seen.
    expect(screen.getByRole('button', { name: 'Create an account' })).toBeEnabled();
  });

  it('needs both the identity service address and the publishable key', () => {
    expect(hasIdentityConfiguration({ identityOrigin: '', publishableKey: '' })).toBe(false);
    expect(hasIdentityConfiguration({ identityOrigin: 'https://id.example.com', publishableKey: '' })).toBe(false);
    expect(hasIdentityConfiguration({ identityOrigin: '  ', publishableKey: 'sb_publishable_x' })).toBe(false);
    expect(
      hasIdentityConfiguration({ identityOrigin: 'https://id.example.com', publishableKey: 'sb_publishable_x' }),
    ).toBe(true);
  });

  it('has no alert when the build is configured, once the stored session was checked', async () => {
    // Nothing listens on the discard port: the check fails like an offline start.
    const auth = createIdentityClient({ identityOrigin: 'http://127.0.0.1:9', publishableKey: 'sb_publishable_test' });
    render(<RootView auth={auth} loadProviders={async () => ['google', 'apple']} />);
    expect(screen.getByRole('heading', { level: 1, name: 'One moment…' })).toBeInTheDocument();
    expect(screen.getByText('Checking your account.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Google' })).not.toBeInTheDocument();
    expect(await screen.findByRole('heading', { level: 1, name: 'Welcome back.' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(await screen.findByRole('button', { name: 'Google' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled();
  });
});

describe('account screen switching', () => {
  it('keeps the address, clears and hides the password, and shows each screen’s form', async () => {
    const user = userEvent.setup();
    render(<RootView auth={null} />);
    const email = () => screen.getByLabelText('Email address');
    const password = () => screen.getByLabelText('Password');

    await user.type(email(), 'ada@example.com');
    await user.type(password(), 'hunter22');
    await user.click(screen.getByRole('button', { name: 'Show password' }));
    expect(password()).toHaveAttribute('type', 'text');
    expect(screen.getByRole('button', { name: 'Hide password' })).toHaveAttribute('aria-pressed', 'true');

    await user.click(screen.getByRole('button', { name: 'Create an account' }));
    expect(screen.getByRole('heading', { level: 1, name: 'A little room for you.' })).toBeInTheDocument();
    expect(email()).toHaveValue('ada@example.com');
    expect(password()).toHaveValue('');
    expect(password()).toHaveAttribute('type', 'password');
    expect(password()).toHaveAttribute('autocomplete', 'new-password');
    expect(password()).toHaveAttribute('minlength', '8');
    expect(screen.getByLabelText('Confirm password')).toBeRequired();
    expect(screen.getByText('Use at least 8 characters. A longer, unique password is better.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Create account' })).toBeDisabled();

    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    await user.click(screen.getByRole('button', { name: 'Forgot password?' }));
    expect(screen.getByRole('heading', { level: 1, name: 'Find your way back.' })).toBeInTheDocument();
    expect(screen.queryByLabelText('Password')).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Google' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Send reset link' })).toBeInTheDocument();
    expect(email()).toHaveValue('ada@example.com');

    await user.click(screen.getByRole('button', { name: 'Back to sign in' }));
    expect(screen.getByRole('heading', { level: 1, name: 'Welcome back.' })).toBeInTheDocument();
    expect(password()).toHaveAttribute('autocomplete', 'current-password');
  });

  it('gives the e-mail field its limits and hints', () => {
    render(<RootView auth={null} />);
    const email = screen.getByLabelText('Email address');
    expect(email).toHaveAttribute('type', 'email');
    expect(email).toBeRequired();
    expect(email).toHaveAttribute('maxlength', '254');
    expect(email).toHaveAttribute('autocapitalize', 'none');
    expect(email).toHaveAttribute('spellcheck', 'false');
    expect(email).toHaveAttribute('placeholder', 'you@example.com');
    expect(screen.getByLabelText('Password')).toHaveAttribute('maxlength', '128');
  });

  it('opens the terms on the service site without ticking the consent box', async () => {
    const open = vi.fn();
    vi.stubGlobal('open', open);
    const user = userEvent.setup();
    render(<RootView auth={null} />);
    await user.click(screen.getByRole('button', { name: 'Create an account' }));
    await user.click(screen.getByRole('button', { name: 'Terms' }));
    await user.click(screen.getByRole('button', { name: 'Privacy notice' }));
    expect(open.mock.calls).toEqual([
      [`${config.serviceOrigin}/terms`, '_blank', 'noopener,noreferrer'],
      [`${config.serviceOrigin}/privacy`, '_blank', 'noopener,noreferrer'],
    ]);
    expect(screen.getByRole('checkbox')).not.toBeChecked();
  });
});

describe('window frame', () => {
  it('moves the window from the top strip with the primary button only', async () => {
    const calls = installBridge();
    const { container } = render(<RootView auth={null} />);
    const strip = container.querySelector<HTMLElement>('.mac-auth-drag');
    expect(strip).not.toBeNull();
    expect(strip).toHaveAttribute('data-drag-region');

    const user = userEvent.setup();
    await user.pointer({ keys: '[MouseRight]', target: strip! });
    expect(calls).not.toContain('window_start_dragging');
    await user.pointer({ keys: '[MouseLeft]', target: strip! });
    expect(calls.filter((command) => command === 'window_start_dragging')).toHaveLength(1);
  });

  it('applies the stored zoom when it starts', () => {
    localStorage.setItem('venna-desktop-zoom', '120');
    render(<RootView auth={null} />);
    expect(parseFloat(document.documentElement.style.getPropertyValue('--desktop-titlebar-height'))).toBeCloseTo(
      53.333,
      3,
    );
  });

  it('labels the welcome panel and hides its decoration from assistive technology', () => {
    render(<RootView auth={null} />);
    const panel = screen.getByRole('complementary', { name: 'Welcome to Plumdial' });
    expect(within(panel).getByRole('heading', { level: 2 })).toHaveTextContent('Your day.With a littlebreathing room.');
    const note = within(panel).getByText('A fresh page').closest('[aria-hidden="true"]');
    expect(note).not.toBeNull();
    expect(note).toHaveTextContent('THURSDAY15A fresh pageTime for what matters');
  });
});

describe('the shell’s calendar service', () => {
  it('says in a sentence that it stopped for good once the shell gives up on it', async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    window.__PLUMDIAL__ = {
      invoke: async () => null,
      listen: (event, handler) => {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
    };
    try {
      const LOST = 'Plumdial’s calendar service stopped. Quit Plumdial and open it again to reconnect.';
      render(<RootView auth={null} />);
      expect(screen.queryByText(LOST)).toBeNull();
      act(() => handlers.get('service-lost')?.({}));
      expect(await screen.findByText(LOST)).toHaveAttribute('role', 'alert');
    } finally {
      delete window.__PLUMDIAL__;
    }
  });
});

describe('a launch with a stored session', () => {
  it('draws the workspace in its first frame, never the account screen, while the session is checked', async () => {
    const user = {
      id: 'u-stored',
      aud: 'authenticated',
      email: 'ann@example.com',
      app_metadata: {},
      user_metadata: {},
    };
    const expiresAt = Math.floor(Date.now() / 1000) + 3600;
    localStorage.setItem(
      AUTH_STORAGE_KEY,
      JSON.stringify({
        access_token: 'a',
        refresh_token: 'r',
        token_type: 'bearer',
        expires_in: 3600,
        expires_at: expiresAt,
        user,
      }),
    );
    try {
      // Nothing listens on the discard port: the check fails like an offline start.
      const auth = createIdentityClient({
        identityOrigin: 'http://127.0.0.1:9',
        publishableKey: 'sb_publishable_test',
      });
      render(<RootView auth={auth} />);
      const accountHeadings = () => screen.queryAllByRole('heading', { level: 1, name: /One moment…|Welcome back\./ });
      expect(accountHeadings()).toEqual([]);
      expect(screen.queryByText('Checking your account.')).toBeNull();
      await new Promise((resolve) => setTimeout(resolve, 200));
      expect(accountHeadings()).toEqual([]);
    } finally {
      localStorage.removeItem(AUTH_STORAGE_KEY);
    }
  });
});
