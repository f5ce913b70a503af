// The command palette: commands, events and tasks from one field, with the
// service's search across every calendar.
export { CommandPalette, type CommandPaletteProps } from './CommandPalette';
export { ViewPalette, type ViewPaletteProps } from './ViewPalette';
export { buildCommands, VIEW_MODE_ITEMS, type CommandActions, type PaletteViewMode } from './commands';
export { rankPaletteItem, visibleItems, movedIndex, type PaletteItem, type VisibleEntry } from './rank';
export { eventSnippet, plainNotes } from './snippet';
export { buildSearchItems, viewQuery } from './searchItems';
export { EventSearch, searchCacheKey, searchPath, type EventSearchState } from './eventSearch';
export { isPaletteKey, usePaletteKey } from './usePaletteKey';
export { PALETTE_TEXTS, COMMAND_TEXTS } from './texts';
