import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { AccountScreen, type AccountScreenProps } from './AccountScreen';
import { FEEDBACK, HAND_OFF_MS, OUTBOX_DESCRIPTION } from './accountTexts';
import { createIdentityClient } from './identity';
import type { MailDelivery } from './mailDelivery';
import { initialRootState } from './rootState';
import { RootView } from '../frame';

const INBOX = 'Open the latest email from Plumdial, then come back here to sign in.';

function drawScreen(props: Partial<AccountScreenProps>) {
  const noop = () => {};
  return render(
    <AccountScreen
      screen="sign-in"
      checking={false}
      busy="none"
      feedback=""
      form={initialRootState.form}
      configured
      providers={['google', 'apple']}
      mailDelivery="unknown"
      onScreen={noop}
      onEdit={noop}
      onTogglePassword={noop}
      onProvider={noop}
      onSubmit={noop}
      onOpenSite={noop}
      onDragStart={noop}
      onFeedback={noop}
      {...props}
    />,
  );
}

/** The element the feedback line follows, described so a failure reads well. */
function describePlace(line: HTMLElement): string {
  const before = line.closest('.account-feedback-region')?.previousElementSibling;
  if (!before) return 'nothing';
  return before.tagName === 'FORM' ? 'form' : before.className || before.tagName.toLowerCase();
}

describe('the account feedback line', () => {
  it.each([
    ['sign-up', FEEDBACK.accountExists, 'alert', 'form'],
    ['sign-in', FEEDBACK.signInFailed, 'alert', 'form'],
    ['recover', FEEDBACK.rateLimited, 'alert', 'form'],
    ['sign-in', FEEDBACK.finishInBrowser, 'status', 'form'],
    // Without a form it follows the description, above the way back.
    ['check-email', FEEDBACK.interrupted, 'alert', 'account-description'],
  ] as const)('on %s, “%s” is announced as %s and sits right after the %s', (name, text, role, place) => {
    drawScreen({ screen: name, feedback: text });
    const line = screen.getByText(text);
    const other = role === 'alert' ? 'status' : 'alert';
    expect(line.closest(`[role="${role}"]`)).not.toBeNull();
    expect(line.closest(`[role="${other}"]`)).toBeNull();
    expect(line.classList.contains('is-error')).toBe(role === 'alert');
    expect(describePlace(line)).toBe(place);
    // The links that leave the screen come after it.
    const links = screen.getAllByRole('button', { name: /^(Create an account|Sign in|Back to sign in)$/ }).at(-1)!;
    expect(line.compareDocumentPosition(links) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it('keeps an empty status region in the page and raises no alert without a sentence', () => {
    drawScreen({ screen: 'sign-up', feedback: '' });
    expect(screen.getByRole('status')).toBeEmptyDOMElement();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('shows the terms reminder as an alert under the form, and a started provider sign-in as status', async () => {
    vi.stubGlobal('open', vi.fn());
    // Nothing listens on the discard port: the stored-session check fails like an offline start.
    const auth = createIdentityClient({ identityOrigin: 'http://127.0.0.1:9', publishableKey: 'sb_publishable_test' });
    const user = userEvent.setup();
    const { container } = render(<RootView auth={auth} loadProviders={async () => ['google', 'apple']} />);
    await screen.findByRole('heading', { level: 1, name: 'Welcome back.' });
    await user.click(screen.getByRole('button', { name: 'Create an account' }));
    await user.click(await screen.findByRole('button', { name: 'Google' }));

    const alert = screen.getByRole('alert');
    expect(alert).toHaveTextContent('Please agree to the terms before continuing.');
    expect(alert.closest('.account-feedback-region')?.previousElementSibling).toBe(container.querySelector('form'));

    // Editing a field clears it; a started provider sign-in is progress, not an error.
    await user.click(screen.getByRole('checkbox'));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Google' }));
    expect(await screen.findByRole('status')).toHaveTextContent(FEEDBACK.finishInBrowser);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });
});

describe('the check-email screen', () => {
  it.each([
    ['outbox', OUTBOX_DESCRIPTION],
    ['relay', INBOX],
    ['unknown', INBOX],
  ] as const)('with mail going to the %s, keeps its title and says where the mail is', (mail: MailDelivery, text) => {
    drawScreen({ screen: 'check-email', mailDelivery: mail });
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Your next step is in your inbox.');
    expect(screen.getByText(text)).toHaveClass('account-description');
  });

  it('says nothing about mail on the other screens, whatever the service answered', () => {
    drawScreen({ screen: 'recover', mailDelivery: 'outbox' });
    expect(screen.getByText('We’ll send a password reset link to your email.')).toBeInTheDocument();
    expect(screen.queryByText(OUTBOX_DESCRIPTION)).not.toBeInTheDocument();
  });
});

describe('the provider buttons', () => {
  it.each([
    [
      ['google', 'apple'],
      ['Google', 'Apple'],
    ],
    [['apple'], ['Apple']],
    [[], []],
    // Until the identity service has said, nothing is offered.
    [null, []],
  ] as const)('with %j offered, show %j', (providers, shown) => {
    drawScreen({ providers });
    const names = screen.queryAllByRole('button', { name: /^(Google|Apple)$/ }).map((button) => button.textContent);
    expect(names).toEqual(shown);
    // The divider speaks of an alternative only when there is one.
    expect(screen.queryByText('or use your email') !== null).toBe(shown.length > 0);
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled();
  });

  it('without configuration both show, disabled, under the alert that says why', () => {
    drawScreen({ configured: false, providers: null });
    for (const name of ['Google', 'Apple']) expect(screen.getByRole('button', { name })).toBeDisabled();
  });
});

describe('waiting for the browser', () => {
  it('offers a way back while the window waits, and nothing once it has stopped waiting', async () => {
    const onFeedback = vi.fn();
    const user = userEvent.setup();
    const { rerender } = drawScreen({ feedback: FEEDBACK.finishInBrowser, onFeedback });
    await user.click(screen.getByRole('button', { name: 'Cancel browser sign-in' }));
    expect(onFeedback).toHaveBeenCalledWith('');
    rerender(
      <AccountScreen
        screen="sign-in"
        checking={false}
        busy="none"
        feedback=""
        form={initialRootState.form}
        configured
        providers={['google']}
        mailDelivery="unknown"
        onScreen={() => {}}
        onEdit={() => {}}
        onTogglePassword={() => {}}
        onProvider={() => {}}
        onSubmit={() => {}}
        onOpenSite={() => {}}
        onDragStart={() => {}}
        onFeedback={onFeedback}
      />,
    );
    expect(screen.queryByRole('button', { name: 'Cancel browser sign-in' })).toBeNull();
  });

  it('stops waiting with a sentence when the browser never comes back', () => {
    vi.useFakeTimers();
    try {
      const onFeedback = vi.fn();
      drawScreen({ feedback: FEEDBACK.finishInBrowser, onFeedback });
      act(() => vi.advanceTimersByTime(HAND_OFF_MS - 1));
      expect(onFeedback).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(1));
      expect(onFeedback).toHaveBeenCalledWith(
        'Your browser didn’t come back to Plumdial. Try again, or sign in with your email.',
      );
    } finally {
      vi.useRealTimers();
    }
  });
});
