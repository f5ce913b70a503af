// The bridge to the desktop shell (commands, events, reminders, links) and the window chrome that lives on it:
// the title strip, the window controls and the zoom.
export {
  getLaunchUrls,
  invoke,
  isDesktopShell,
  listen,
  type MenuBarEvent,
  type NativeBridge,
  onDeepLink,
  onServiceLost,
  openExternal,
  type Reminder,
  setWindowTheme,
  startWindowDrag,
} from './shell';
export { pressMovesWindow } from './titleStrip';
export { startWindowControls } from './windowControls';
export { startZoom } from './zoomControl';
