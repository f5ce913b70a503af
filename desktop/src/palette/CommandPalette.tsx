// The command palette: one field that finds commands, events and tasks, a
// ranked list chosen with the arrow keys and Return, and a second level for
// commands with children.
import { useCallback, useDeferredValue, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { movedIndex, visibleItems, type PaletteItem } from './rank';
import { PALETTE_TEXTS } from './texts';
import './palette.css';

export interface CommandPaletteProps {
  open: boolean;
  onClose: () => void;
  commands: readonly PaletteItem[];
  searchItems: readonly PaletteItem[];
  /** The view's search query follows the field. */
  onQueryChange: (query: string) => void;
  searching: boolean;
  searchError: string;
}

export function CommandPalette(props: CommandPaletteProps) {
  if (!props.open) return null;
  return <OpenPalette {...props} />;
}

function OpenPalette({ onClose, commands, searchItems, onQueryChange, searching, searchError }: CommandPaletteProps) {
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const [level, setLevel] = useState<PaletteItem | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const listId = useId();
  // Ranking follows the deferred query, so typing never waits for it.
  const ranked = useDeferredValue(query);

  useEffect(() => {
    onQueryChange('');
    const frame = requestAnimationFrame(() => field.current?.focus());
    return () => cancelAnimationFrame(frame);
    // Once per opening: the palette is mounted afresh each time.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const sourceFor = useCallback(
    (text: string) => (level ? (level.children ?? []) : text.trim() ? [...commands, ...searchItems] : commands),
    [level, commands, searchItems],
  );
  const entries = useMemo(() => visibleItems(sourceFor(ranked), ranked), [sourceFor, ranked]);
  const activeIndex = entries.length === 0 ? 0 : Math.min(active, entries.length - 1);
  const optionId = (index: number) => `${listId}-option-${index}`;

  useEffect(() => {
    list.current?.querySelector(`[data-index="${activeIndex}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [activeIndex, entries]);

  const changeQuery = (text: string) => {
    setQuery(text);
    setActive(0);
    onQueryChange(text);
  };
  const toFirstLevel = () => {
    setLevel(null);
    changeQuery('');
  };
  const choose = (item: PaletteItem | undefined) => {
    if (!item) return;
    if (item.children) {
      setLevel(item);
      changeQuery('');
      field.current?.focus();
      return;
    }
    onClose();
    item.onSelect?.();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setActive(movedIndex(activeIndex, event.key === 'ArrowDown' ? 1 : -1, entries.length));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      // Return chooses from the list for what is typed, even before the drawn list has caught up with it.
      const current = ranked === query ? entries : visibleItems(sourceFor(query), query);
      choose(current[Math.min(activeIndex, current.length - 1)]?.item);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (level) toFirstLevel();
      else onClose();
    } else if (event.key === 'Backspace' && query === '' && level) {
      event.preventDefault();
      toFirstLevel();
    }
  };

  const showStatus = query.trim() !== '';
  return (
    <div
      className="venna-command-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="venna-command-dialog" role="dialog" aria-modal="true" aria-label={PALETTE_TEXTS.dialog}>
        <div className="venna-command-badge" aria-hidden="true">
          <kbd>{PALETTE_TEXTS.badgeModifier}</kbd>
          <kbd>{PALETTE_TEXTS.badgeKey}</kbd>
        </div>
        <div className="venna-command-search">
          {level ? (
            <button type="button" className="venna-command-back" aria-label={PALETTE_TEXTS.back} onClick={toFirstLevel}>
              ←
            </button>
          ) : (
            <span className="venna-command-magnifier" aria-hidden="true">
              ⌕
            </span>
          )}
          <input
            ref={field}
            type="search"
            role="combobox"
            aria-expanded="true"
            aria-controls={listId}
            aria-autocomplete="list"
            aria-label={level ? PALETTE_TEXTS.fieldLabelAt(level.label) : PALETTE_TEXTS.fieldLabel}
            aria-activedescendant={entries.length ? optionId(activeIndex) : undefined}
            placeholder={level ? level.label : PALETTE_TEXTS.placeholder}
            value={query}
            onChange={(event) => changeQuery(event.target.value)}
            onKeyDown={onKeyDown}
            autoComplete="off"
            spellCheck={false}
          />
          <kbd className="venna-command-enter" aria-hidden="true">
            ↵
          </kbd>
        </div>
        <div ref={list} id={listId} className="venna-command-list" role="listbox">
          {entries.length === 0 && (
            <p className="venna-command-empty">
              {searching && showStatus ? PALETTE_TEXTS.searchingEmpty : PALETTE_TEXTS.noMatches}
            </p>
          )}
          {entries.map(({ item, heading }, index) => (
            <PaletteOption
              key={item.id}
              item={item}
              heading={ranked.trim() ? heading : undefined}
              id={optionId(index)}
              index={index}
              active={index === activeIndex}
              onPoint={() => setActive(index)}
              onChoose={() => choose(item)}
            />
          ))}
        </div>
        {showStatus && (searching || searchError) && (
          <p className="venna-command-status" role="status">
            {searching ? PALETTE_TEXTS.searchingStatus : searchError}
          </p>
        )}
        <footer className="venna-command-footer" aria-hidden="true">
          <span>
            <kbd>↑</kbd>
            <kbd>↓</kbd>
            {PALETTE_TEXTS.navigate}
          </span>
          <span>
            <kbd>↵</kbd>
            {PALETTE_TEXTS.select}
          </span>
          <span>
            <kbd>esc</kbd>
            {level ? PALETTE_TEXTS.back_ : PALETTE_TEXTS.close}
          </span>
        </footer>
      </div>
    </div>
  );
}

interface PaletteOptionProps {
  item: PaletteItem;
  heading: string | undefined;
  id: string;
  index: number;
  active: boolean;
  onPoint: () => void;
  onChoose: () => void;
}

function PaletteOption({ item, heading, id, index, active, onPoint, onChoose }: PaletteOptionProps) {
  const hint = item.dateLabel ?? (item.children ? '→' : (item.shortcut ?? '↵'));
  return (
    <>
      {heading && (
        <div className="venna-command-group" role="presentation">
          {heading}
        </div>
      )}
      <div
        id={id}
        role="option"
        aria-selected={active}
        data-index={index}
        data-kind={item.kind ?? 'command'}
        className={`venna-command-option${active ? ' is-active' : ''}`}
        onMouseMove={active ? undefined : onPoint}
        onMouseDown={(event) => event.preventDefault()}
        onClick={onChoose}
      >
        {item.kind === 'event' && (
          <span
            className="venna-command-marker"
            aria-hidden="true"
            style={item.accentColor ? { background: item.accentColor } : undefined}
          />
        )}
        <span className="venna-command-text">
          <span className="venna-command-label">{item.label}</span>
          {item.detail && <span className="venna-command-detail">{item.detail}</span>}
        </span>
        <span className={item.dateLabel ? 'venna-command-date' : 'venna-command-hint'}>{hint}</span>
      </div>
    </>
  );
}
