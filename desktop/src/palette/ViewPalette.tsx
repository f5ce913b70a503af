// The palette as the calendar view holds it: its commands, the events and
// tasks it finds among, and the service search that follows the typed query.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import type { FeedEvent } from '../calendar/feed';
import type { LocalDate } from '../calendar/time';
import type { ServiceRequest } from '../lib';
import type { Task } from '../tasks';
import { buildCommands, type CommandActions } from './commands';
import { CommandPalette } from './CommandPalette';
import { EventSearch } from './eventSearch';
import { buildSearchItems, viewQuery } from './searchItems';

export interface ViewPaletteProps {
  open: boolean;
  onClose: () => void;
  request: ServiceRequest | null;
  refreshKey: number;
  reloadCounter: number;
  selectedDate: LocalDate;
  zone: string;
  feedEvents: readonly FeedEvent[];
  tasks: readonly Task[];
  actions: CommandActions;
  onEvent: (event: FeedEvent) => void;
  onTask: (task: Task) => void;
}

export function ViewPalette(props: ViewPaletteProps) {
  const { open, request, refreshKey, reloadCounter, selectedDate } = props;
  const [query, setQuery] = useState('');
  const [search] = useState(() => new EventSearch());
  const state = useSyncExternalStore(search.subscribe, search.getState);
  const q = viewQuery(query);

  useEffect(() => {
    search.update({ open, query: q, selectedDate, reloadCounter, request, refreshKey });
  }, [search, open, q, selectedDate, reloadCounter, request, refreshKey]);
  useEffect(() => () => search.dispose(), [search]);

  const commands = useMemo(() => buildCommands(props.actions), [props.actions]);
  const { feedEvents, tasks, zone, onEvent, onTask } = props;
  const answer = state.query === q ? state : null;
  const searchItems = useMemo(
    () => (open ? buildSearchItems({ feedEvents, answer, query: q, selectedDate, zone, tasks, onEvent, onTask }) : []),
    [open, feedEvents, answer, q, selectedDate, zone, tasks, onEvent, onTask],
  );
  const current = state.query === q;
  return (
    <CommandPalette
      open={open}
      onClose={props.onClose}
      commands={commands}
      searchItems={searchItems}
      onQueryChange={setQuery}
      searching={current && state.searching}
      searchError={current ? state.error : ''}
    />
  );
}
