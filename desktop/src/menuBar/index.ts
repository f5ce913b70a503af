// The status-bar item's feed: the days of events the shell's menu bar shows, and whether it shows at all.
export { clearMenuBar, menuBarOwner, mergeMenuBarFeed, setMenuBarOwner, startMenuBarRefresher } from './menuBarFeed';
export { isMergeableFeed } from './menuBarList';
export { applyStoredMenuBarVisibility, menuBarPreference, type MenuBarPreference } from './menuBarVisibility';
