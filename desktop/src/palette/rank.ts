// Ranking of the palette's items against the typed query, and the list it
// shows: pure, so the examples of how queries rank are table tests.
import { PALETTE_TEXTS } from './texts';

export interface PaletteItem {
  id: string;
  label: string;
  detail?: string;
  keywords?: string;
  /** Lower-case text matched instead of detail and keywords. */
  searchText?: string;
  group?: string;
  shortcut?: string;
  dateLabel?: string;
  accentColor?: string;
  children?: PaletteItem[];
  /** Marks event items, which are drawn with their colour. */
  kind?: 'event' | 'task' | 'command';
  onSelect?: () => void;
}

export const MAX_RESULTS = 24;
export const MAX_EMPTY_RESULTS = 10;

const lower = (text: string) => text.toLocaleLowerCase();

/** The palette's query: trimmed and lower-cased. */
export function normaliseQuery(query: string): string {
  return lower(query.trim());
}

/** 100, 80, 60, 40 or 20; 0 when some word of the query is found nowhere. */
export function rankPaletteItem(item: PaletteItem, query: string): number {
  const q = normaliseQuery(query);
  const label = lower(item.label);
  const other = item.searchText ?? lower([item.detail ?? '', item.keywords ?? ''].join(' '));
  const words = q.split(/\s+/).filter(Boolean);
  if (words.some((word) => !label.includes(word) && !other.includes(word))) return 0;
  if (label === q) return 100;
  if (label.startsWith(q)) return 80;
  if (label.includes(q)) return 60;
  if (other.includes(q)) return 40;
  return 20;
}

export interface VisibleEntry {
  item: PaletteItem;
  /** The group heading drawn above the item, when one is. */
  heading?: string;
}

/** The list the palette shows for the query over its source items. */
export function visibleItems(source: readonly PaletteItem[], query: string): VisibleEntry[] {
  const q = normaliseQuery(query);
  if (!q) return source.slice(0, MAX_EMPTY_RESULTS).map((item) => ({ item }));
  const scored: { item: PaletteItem; score: number; index: number }[] = [];
  source.forEach((item, index) => {
    const score = rankPaletteItem(item, q);
    if (score > 0) scored.push({ item, score, index });
  });
  scored.sort((a, b) => b.score - a.score || a.index - b.index);
  let previous: string = PALETTE_TEXTS.actions;
  return scored.slice(0, MAX_RESULTS).map(({ item }) => {
    const group = item.group ?? PALETTE_TEXTS.actions;
    const entry: VisibleEntry = group !== previous ? { item, heading: group } : { item };
    previous = group;
    return entry;
  });
}

/** The next active index for Down (+1) or Up (−1), wrapping; 0 for an empty list. */
export function movedIndex(index: number, step: 1 | -1, length: number): number {
  if (length === 0) return 0;
  return (((index + step) % length) + length) % length;
}
