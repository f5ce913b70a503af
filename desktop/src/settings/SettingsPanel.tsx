// The settings dialog "Your space": the account, the preferences and the
// calendar connections in three tabs, and the way out.
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { ProductMark, type IdentityClient } from '../account';
import { removeSnapshot } from '../calendar/feed';
import type { MenuBarPreference } from '../menuBar';
import { AccountTab } from './AccountTab';
import { appearanceStore, type AppearanceStore } from './appearance';
import type { AppIconController } from './appIcon';
import { PreferencesTab } from './PreferencesTab';
import { SETTINGS_TEXTS, TAB_NAMES, type SettingsTab } from './texts';
import './settings.css';

export interface SettingsPanelProps {
  accountEmail: string;
  userId?: string;
  auth?: IdentityClient | null;
  initialTab?: SettingsTab;
  onClose: () => void;
  onSignOut: () => void;
  signingOut: boolean;
  /** Why the last sign-out did not happen, when it did not. */
  message: string;
  /**
   * Receives the element in which the calendar view draws the connected
   * accounts (and null when the dialog goes).
   */
  onConnectionsHost?: (host: HTMLElement | null) => void;
  connectionMessage?: string;
  /** From the last feed. */
  counts?: { calendars: number; accounts: number };
  reminderMessage?: string;
  menuBar?: MenuBarPreference;
  appIcon?: AppIconController;
  windowIconIgnored?: boolean;
  appearance?: AppearanceStore;
  sidebarOpen?: boolean;
  onSidebarChange?: (open: boolean) => void;
  chatVisible?: boolean;
  onChatVisibleChange?: (visible: boolean) => void;
  /** The "App updates" section, drawn in the Preferences tab. */
  updatesSection?: ReactNode;
}

const CLOSE_MS = 140;

export function SettingsPanel(props: SettingsPanelProps) {
  const { onClose } = props;
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const tabButtons = useRef<(HTMLButtonElement | null)[]>([]);
  const [tab, setTab] = useState<SettingsTab>(props.initialTab ?? 'Account');
  const [message, setMessage] = useState('');
  const closing = useRef(false);

  const close = useCallback(() => {
    if (closing.current) return;
    closing.current = true;
    const element = dialog.current;
    const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
    if (!element || reduced || typeof element.animate !== 'function') {
      onClose();
      return;
    }
    const fade = element.animate(
      [
        { opacity: 1, transform: 'none' },
        { opacity: 0, transform: 'translateY(6px) scale(0.985)' },
      ],
      { duration: CLOSE_MS, easing: 'ease-out', fill: 'forwards' },
    );
    fade.onfinish = () => onClose();
    fade.oncancel = () => onClose();
  }, [onClose]);

  useEffect(() => {
    dialog.current?.focus();
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [close]);

  const changeTab = (next: SettingsTab) => {
    setTab(next);
    setMessage('');
  };
  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = TAB_NAMES.indexOf(tab);
    const last = TAB_NAMES.length - 1;
    const target =
      event.key === 'ArrowRight'
        ? (index + 1) % TAB_NAMES.length
        : event.key === 'ArrowLeft'
          ? (index + last) % TAB_NAMES.length
          : event.key === 'Home'
            ? 0
            : event.key === 'End'
              ? last
              : -1;
    if (target < 0) return;
    event.preventDefault();
    changeTab(TAB_NAMES[target] ?? 'Account');
    tabButtons.current[target]?.focus();
  };

  const clearSaved = () => {
    if (props.userId) removeSnapshot(props.userId);
    setMessage(SETTINGS_TEXTS.savedCleared);
  };
  const shownMessage = message || props.message;

  return (
    <div
      className="settings-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        ref={dialog}
        className="settings-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <header className="settings-heading">
          <span className="settings-person" aria-hidden="true">
            ◉
          </span>
          <div>
            <h2 id={titleId}>{SETTINGS_TEXTS.title}</h2>
            <p className="settings-email">{props.accountEmail}</p>
          </div>
          <button type="button" className="settings-close" aria-label={SETTINGS_TEXTS.close} onClick={close}>
            ×
          </button>
        </header>
        <div className="settings-tabs" role="tablist" aria-label={SETTINGS_TEXTS.tabs} onKeyDown={onTabKey}>
          {TAB_NAMES.map((name, index) => (
            <button
              key={name}
              ref={(element) => {
                tabButtons.current[index] = element;
              }}
              type="button"
              role="tab"
              id={`${titleId}-${name}`}
              aria-selected={tab === name}
              tabIndex={tab === name ? 0 : -1}
              onClick={() => changeTab(name)}
            >
              {name}
            </button>
          ))}
        </div>
        <div className="settings-body" role="tabpanel" aria-labelledby={`${titleId}-${tab}`}>
          {tab === 'Account' && (
            <AccountTab
              auth={props.auth ?? null}
              accountEmail={props.accountEmail}
              setMessage={setMessage}
              onClearSaved={clearSaved}
            />
          )}
          {tab === 'Preferences' && (
            <PreferencesTab
              appearance={props.appearance ?? appearanceStore}
              menuBar={props.menuBar}
              appIcon={props.appIcon}
              windowIconIgnored={props.windowIconIgnored}
              chatVisible={props.chatVisible}
              onChatVisibleChange={props.onChatVisibleChange}
              sidebarOpen={props.sidebarOpen}
              onSidebarChange={props.onSidebarChange}
              reminderMessage={props.reminderMessage}
              updatesSection={props.updatesSection}
              setMessage={setMessage}
            />
          )}
          {/* The connections host stays mounted, so the calendar view's panel keeps its state across tabs. */}
          <section className="settings-section" hidden={tab !== 'Connections'}>
            <h3>{SETTINGS_TEXTS.connections}</h3>
            {props.counts && <p>{SETTINGS_TEXTS.connectionsSentence(props.counts.calendars, props.counts.accounts)}</p>}
            {props.onConnectionsHost && <div ref={props.onConnectionsHost} className="settings-connections" />}
            {props.connectionMessage && <p role="status">{props.connectionMessage}</p>}
          </section>
        </div>
        <div className="settings-message" role="status">
          {shownMessage && <p>{shownMessage}</p>}
        </div>
        <footer className="settings-footer">
          <span className="settings-product">
            <ProductMark size={24} />
            {SETTINGS_TEXTS.footer}
          </span>
          <button type="button" className="settings-sign-out" disabled={props.signingOut} onClick={props.onSignOut}>
            {props.signingOut ? SETTINGS_TEXTS.signingOut : SETTINGS_TEXTS.signOut}
          </button>
        </footer>
      </div>
    </div>
  );
}
