// Settings and appearance: the "Your space" dialog, the appearance preference
// applied from the first frame, and the app icon chooser.
export { SettingsPanel, type SettingsPanelProps } from './SettingsPanel';
export {
  APPEARANCES,
  APPEARANCE_KEY,
  AppearanceStore,
  appearanceStore,
  nativeTheme,
  readAppearance,
  resolveAppearance,
  type AppearancePreference,
} from './appearance';
export { createAppIconController, type AppIconController } from './appIcon';
export { IconChooser } from './IconChooser';
export { SETTINGS_TEXTS, TAB_NAMES, type SettingsTab } from './texts';
