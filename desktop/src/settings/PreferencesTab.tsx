// The Preferences tab: appearance, the app icon, what the window shows, the
// reminders, the updates section the workspace hands in, and the shortcuts.
import { useState, useSyncExternalStore, type ReactNode } from 'react';
import type { MenuBarPreference } from '../menuBar';
import { APPEARANCES, type AppearancePreference, type AppearanceStore } from './appearance';
import type { AppIconController } from './appIcon';
import { IconChooser } from './IconChooser';
import { SETTINGS_TEXTS } from './texts';

const APPEARANCE_SYMBOLS: Record<AppearancePreference, string> = {
  light: '☀',
  dark: '☾',
  black: '●',
  system: '🖵',
};
const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export interface PreferencesTabProps {
  appearance: AppearanceStore;
  menuBar?: MenuBarPreference;
  appIcon?: AppIconController;
  windowIconIgnored?: boolean;
  chatVisible?: boolean;
  onChatVisibleChange?: (visible: boolean) => void;
  sidebarOpen?: boolean;
  onSidebarChange?: (open: boolean) => void;
  reminderMessage?: string;
  updatesSection?: ReactNode;
  setMessage: (text: string) => void;
}

function Switch(props: { title: string; text: string; checked: boolean; disabled?: boolean; onChange: () => void }) {
  return (
    <label className="settings-switch">
      <span>
        <strong>{props.title}</strong>
        <small>{props.text}</small>
      </span>
      <input
        type="checkbox"
        role="switch"
        checked={props.checked}
        disabled={props.disabled}
        onChange={props.onChange}
      />
    </label>
  );
}

export function PreferencesTab(props: PreferencesTabProps) {
  const { appearance, menuBar, setMessage } = props;
  const current = useSyncExternalStore(appearance.subscribe, appearance.current);
  const [changing, setChanging] = useState(false);
  const [menuBarOn, setMenuBarOn] = useState(() => menuBar?.visible() ?? false);
  const [menuBarBusy, setMenuBarBusy] = useState(false);

  const chooseAppearance = async (choice: AppearancePreference) => {
    setChanging(true);
    try {
      await appearance.set(choice);
    } catch {
      setMessage(SETTINGS_TEXTS.appearanceFailed);
    } finally {
      setChanging(false);
    }
  };
  const switchMenuBar = async () => {
    if (!menuBar) return;
    const next = !menuBarOn;
    setMenuBarOn(next);
    setMenuBarBusy(true);
    try {
      await menuBar.setVisible(next);
    } catch {
      setMenuBarOn(!next);
      setMessage(SETTINGS_TEXTS.menuBarFailed);
    } finally {
      setMenuBarBusy(false);
    }
  };

  return (
    <>
      <section className="settings-section">
        <h3>{SETTINGS_TEXTS.appearance}</h3>
        <p>{SETTINGS_TEXTS.appearanceText}</p>
        <div className="settings-appearance" role="group" aria-label={SETTINGS_TEXTS.appearance}>
          {APPEARANCES.map((choice) => (
            <button
              key={choice}
              type="button"
              aria-pressed={current === choice}
              disabled={changing}
              onClick={() => void chooseAppearance(choice)}
            >
              <span aria-hidden="true">{APPEARANCE_SYMBOLS[choice]}</span>
              {capitalised(choice)}
            </button>
          ))}
        </div>
      </section>
      {props.appIcon && <IconChooser controller={props.appIcon} windowIconIgnored={props.windowIconIgnored} />}
      <section className="settings-section">
        <h3>{SETTINGS_TEXTS.makeRoom}</h3>
        {menuBar && (
          <Switch
            title={SETTINGS_TEXTS.menuBarTitle}
            text={SETTINGS_TEXTS.menuBarText}
            checked={menuBarOn}
            disabled={menuBarBusy}
            onChange={() => void switchMenuBar()}
          />
        )}
        {props.onChatVisibleChange && (
          <Switch
            title={SETTINGS_TEXTS.chatTitle}
            text={SETTINGS_TEXTS.chatText}
            checked={props.chatVisible ?? true}
            onChange={() => props.onChatVisibleChange?.(!(props.chatVisible ?? true))}
          />
        )}
        {props.onSidebarChange && (
          <Switch
            title={SETTINGS_TEXTS.sidebarTitle}
            text={SETTINGS_TEXTS.sidebarText}
            checked={props.sidebarOpen ?? true}
            onChange={() => props.onSidebarChange?.(!(props.sidebarOpen ?? true))}
          />
        )}
      </section>
      <section className="settings-section">
        <h3>{SETTINGS_TEXTS.reminders}</h3>
        <p>{props.reminderMessage || SETTINGS_TEXTS.remindersText}</p>
      </section>
      {props.updatesSection}
      <section className="settings-section">
        <h3>{SETTINGS_TEXTS.shortcuts}</h3>
        <dl className="settings-shortcuts">
          <dt>{SETTINGS_TEXTS.shortcutSearch}</dt>
          <dd>
            <kbd>Ctrl K</kbd>
          </dd>
          <dt>{SETTINGS_TEXTS.shortcutDays}</dt>
          <dd>
            <kbd>1</kbd> <kbd>3</kbd> <kbd>5</kbd> <kbd>7</kbd>
          </dd>
          <dt>{SETTINGS_TEXTS.shortcutZoom}</dt>
          <dd>
            <kbd>Ctrl +</kbd> <kbd>−</kbd> <kbd>0</kbd>
          </dd>
        </dl>
        <p>{SETTINGS_TEXTS.shortcutSidebar}</p>
      </section>
    </>
  );
}
