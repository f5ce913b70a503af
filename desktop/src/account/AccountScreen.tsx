// The account screens: sign-in, sign-up, password recovery and the inbox hint,
// inside the window frame they share (drag strip, welcome panel, main column).
import { useEffect, type MouseEvent, type ReactElement } from 'react';
import { AccountForm, type FormScreen } from './AccountForm';
import {
  CHECKING_TEXTS,
  FEEDBACK,
  HAND_OFF_MS,
  SCREEN_TEXTS,
  TEXTS,
  checkEmailDescription,
  isErrorFeedback,
} from './accountTexts';
import type { MailDelivery } from './mailDelivery';
import { ProductMark } from './ProductMark';
import { AppleLogo, GoogleLogo } from './ProviderLogos';
import type { AccountScreenName, Busy, EditableField, FormFields } from './rootState';

export type Provider = 'google' | 'apple';
const ALL_PROVIDERS: readonly Provider[] = ['google', 'apple'];

export interface AccountScreenProps {
  screen: AccountScreenName;
  checking: boolean;
  busy: Busy;
  feedback: string;
  form: FormFields;
  /** The build carries the identity service's address and key. */
  configured: boolean;
  /** The browser sign-ins the identity service offers; null until it said. */
  providers: readonly Provider[] | null;
  /** Where the identity service's e-mail went; the check-email screen points there. */
  mailDelivery: MailDelivery;
  onScreen: (screen: AccountScreenName) => void;
  onEdit: (field: EditableField, value: string | boolean) => void;
  onTogglePassword: () => void;
  onProvider: (provider: Provider) => void;
  onSubmit: () => void;
  onOpenSite: (path: string) => void;
  onDragStart: (event: MouseEvent<HTMLElement>) => void;
  /** Replaces the feedback line: the way back from a browser that never came back. */
  onFeedback: (text: string) => void;
}

function WelcomePanel() {
  const note = TEXTS.dayNote;
  return (
    <aside className="account-aside" aria-label={TEXTS.welcome}>
      <div className="account-brand">
        <ProductMark size={32} />
        <span>{TEXTS.productName}</span>
      </div>
      <div className="account-hero">
        <h2>
          {TEXTS.heroLines.map((line) => (
            <span key={line}>{line}</span>
          ))}
        </h2>
        <p>{TEXTS.heroText}</p>
      </div>
      <div className="account-day-note" aria-hidden="true">
        <div className="account-day-note-date">
          <span>{note.weekday}</span>
          <strong>{note.day}</strong>
        </div>
        <div className="account-day-note-text">
          <strong>{note.title}</strong>
          <span>{note.text}</span>
        </div>
      </div>
    </aside>
  );
}

const PROVIDER_BUTTONS: Record<Provider, { name: string; logo: () => ReactElement }> = {
  google: { name: 'Google', logo: GoogleLogo },
  apple: { name: 'Apple', logo: AppleLogo },
};

function ProviderButtons({
  providers,
  disabled,
  onProvider,
}: {
  providers: readonly Provider[];
  disabled: boolean;
  onProvider: (p: Provider) => void;
}) {
  if (providers.length === 0) return null;
  return (
    <>
      <div className="account-providers">
        {providers.map((provider) => {
          const { name, logo: Logo } = PROVIDER_BUTTONS[provider];
          return (
            <button
              key={provider}
              type="button"
              className="account-provider"
              disabled={disabled}
              onClick={() => onProvider(provider)}
            >
              <Logo />
              <span>{name}</span>
            </button>
          );
        })}
      </div>
      <div className="account-divider" role="separator">
        <span>{TEXTS.divider}</span>
      </div>
    </>
  );
}

/**
 * While the window waits for the browser: a way back, and an end to the
 * waiting. A browser that never opened, or a sign-in left unfinished, would
 * otherwise leave "Finish signing in…" up for good.
 */
function HandOffWait({ onFeedback }: { onFeedback: (text: string) => void }) {
  useEffect(() => {
    const timer = setTimeout(() => onFeedback(FEEDBACK.browserTimedOut), HAND_OFF_MS);
    return () => clearTimeout(timer);
  }, [onFeedback]);
  return (
    <button type="button" className="account-link account-hand-off-cancel" onClick={() => onFeedback('')}>
      {TEXTS.cancelHandOff}
    </button>
  );
}

function ScreenSwitch({ screen, onScreen }: { screen: AccountScreenName; onScreen: (s: AccountScreenName) => void }) {
  const button = (label: string, target: AccountScreenName) => (
    <button type="button" className="account-link" onClick={() => onScreen(target)}>
      {label}
    </button>
  );
  switch (screen) {
    case 'sign-in':
      return (
        <p className="account-switch">
          {TEXTS.newHere} {button(TEXTS.createAccount, 'sign-up')}
        </p>
      );
    case 'sign-up':
      return (
        <p className="account-switch">
          {TEXTS.haveAccount} {button(TEXTS.signIn, 'sign-in')}
        </p>
      );
    case 'recover':
    case 'check-email':
      return <p className="account-switch">{button(TEXTS.backToSignIn, 'sign-in')}</p>;
  }
}

/**
 * The one line that reports on the account actions, under the fields it speaks
 * about. An error is an alert, inserted when it happens, so it is announced at
 * once; progress is spoken politely through the status region, which stays in
 * the page so that a new sentence in it is announced.
 */
function FeedbackLine({ text }: { text: string }) {
  const error = isErrorFeedback(text);
  return (
    <div className="account-feedback-region">
      <div role="status">{text && !error && <p className="account-feedback">{text}</p>}</div>
      {error && (
        <p className="account-feedback is-error" role="alert">
          {text}
        </p>
      )}
    </div>
  );
}

export function AccountScreen(props: AccountScreenProps) {
  const { screen, checking, busy, configured } = props;
  const texts = checking
    ? CHECKING_TEXTS
    : screen === 'check-email'
      ? { ...SCREEN_TEXTS[screen], description: checkEmailDescription(props.mailDelivery) }
      : SCREEN_TEXTS[screen];
  const withProviders = screen === 'sign-in' || screen === 'sign-up';
  const formScreen: FormScreen | null = screen === 'check-email' ? null : screen;

  return (
    <div className="account-screen">
      <div className="mac-auth-drag" data-drag-region="" onMouseDown={props.onDragStart} />
      <WelcomePanel />
      <main className="account-main">
        <div className="account-panel">
          <ProductMark size={44} className="account-mark" />
          <h1 className="account-title">{texts.title}</h1>
          <p className="account-description">{texts.description}</p>
          {/* The feedback line sits right under the form, above the links that
              leave it, and keeps its place in the tree (and so its live region)
              while the screen changes around it. */}
          {!checking && (
            <>
              {withProviders && (
                <ProviderButtons
                  // Without configuration both show, disabled, as the alert below explains.
                  providers={configured ? (props.providers ?? []) : ALL_PROVIDERS}
                  disabled={busy !== 'none' || !configured}
                  onProvider={props.onProvider}
                />
              )}
              {formScreen && (
                <AccountForm
                  screen={formScreen}
                  form={props.form}
                  busy={busy}
                  configured={configured}
                  onEdit={props.onEdit}
                  onTogglePassword={props.onTogglePassword}
                  onSubmit={props.onSubmit}
                  onScreen={props.onScreen}
                  onOpenSite={props.onOpenSite}
                />
              )}
            </>
          )}
          <FeedbackLine text={props.feedback} />
          {props.feedback === FEEDBACK.finishInBrowser && <HandOffWait onFeedback={props.onFeedback} />}
          {!checking && (
            <>
              <ScreenSwitch screen={screen} onScreen={props.onScreen} />
              {!configured && (
                <p className="account-alert" role="alert">
                  {TEXTS.notConfigured}
                </p>
              )}
            </>
          )}
        </div>
      </main>
    </div>
  );
}
