import { describe, expect, it } from 'vitest';
import { buildCommands, type CommandActions } from './commands';
import { movedIndex, rankPaletteItem, visibleItems, type PaletteItem } from './rank';

const noop = () => {};
const actions: CommandActions = {
  mode: 'Week',
  openBookingLinks: noop,
  newEvent: noop,
  newTask: noop,
  handToAssistant: noop,
  nextWeek: noop,
  today: noop,
  showTasks: noop,
  previousWeek: noop,
  tomorrow: noop,
  selectMode: noop,
};
const commands = buildCommands(actions);
const byId = (id: string) => commands.find((item) => item.id === id) as PaletteItem;

describe('rankPaletteItem', () => {
  it.each([
    ['week', 'next-week', 60],
    ['week', 'previous-week', 60],
    ['week', 'view', 40],
    ['jump to today', 'today', 100],
    ['  Jump TO today ', 'today', 100],
    ['today jump', 'today', 20],
    ['jump', 'today', 80],
    ['now', 'today', 40],
    ['todo', 'new-task', 40],
    ['todo xyz', 'new-task', 0],
    ['booking', 'booking-link', 60],
    ['create booking', 'booking-link', 80],
  ])('%j ranks %s at %i', (query, id, score) => {
    expect(rankPaletteItem(byId(id), query)).toBe(score);
  });

  it('matches searchText instead of detail and keywords when an item has one', () => {
    const item: PaletteItem = { id: 'x', label: 'Lunch', detail: 'Harbour', searchText: 'lunch café' };
    expect(rankPaletteItem(item, 'café')).toBe(40);
    expect(rankPaletteItem(item, 'harbour')).toBe(0);
  });
});

describe('visibleItems', () => {
  it('lists the first ten commands unranked for an empty query', () => {
    const shown = visibleItems(commands, '  ');
    expect(shown.map((entry) => entry.item.id)).toEqual(commands.slice(0, 10).map((item) => item.id));
    expect(shown.every((entry) => entry.heading === undefined)).toBe(true);
  });

  it('sorts by score then position, keeps 24, and heads each new group', () => {
    const events: PaletteItem[] = Array.from({ length: 3000 }, (_, i) => ({
      id: `event-${i}`,
      label: i % 2 ? `Week review ${i}` : `Planning ${i}`,
      group: 'Events',
      searchText: 'week',
    }));
    const shown = visibleItems([...commands, ...events], 'week');
    expect(shown).toHaveLength(24);
    expect(shown.slice(0, 3).map((entry) => entry.item.id)).toEqual(['event-1', 'event-3', 'event-5']);
    // 80 for "Week review …" beats the commands' 60.
    expect(shown[0]?.heading).toBe('Events');
    const commandsFirst = visibleItems([...commands, ...events], 'jump');
    expect(commandsFirst[0]?.heading).toBeUndefined();
  });

  it('puts a heading where the group changes, starting from Actions', () => {
    const items: PaletteItem[] = [
      { id: 'a', label: 'Plan week' },
      { id: 'e', label: 'Plan trip', group: 'Events' },
      { id: 't', label: 'Plan party', group: 'Tasks' },
    ];
    expect(visibleItems(items, 'plan').map((entry) => entry.heading)).toEqual([undefined, 'Events', 'Tasks']);
  });
});

describe('commands', () => {
  it('lists every command in order, the assistant ones only with a hand-over', () => {
    expect(commands.map((item) => item.id)).toEqual([
      'booking-link',
      'new-event',
      'new-task',
      'reminder',
      'ask',
      'next-week',
      'today',
      'tasks',
      'view',
      'previous-week',
      'tomorrow',
    ]);
    const without = buildCommands({ ...actions, handToAssistant: undefined }).map((item) => item.id);
    expect(without).not.toContain('reminder');
    expect(without).not.toContain('ask');
  });

  it('hands the reminder text and an empty question to the assistant', () => {
    const handed: string[] = [];
    const items = buildCommands({ ...actions, handToAssistant: (text) => handed.push(text) });
    items.find((item) => item.id === 'reminder')?.onSelect?.();
    items.find((item) => item.id === 'ask')?.onSelect?.();
    expect(handed).toEqual(['Remind me ', '']);
  });

  it('offers the view modes at the second level with the current one marked', () => {
    const view = buildCommands({ ...actions, mode: '3 days' }).find((item) => item.id === 'view');
    expect(view?.children?.map((item) => [item.id, item.label, item.shortcut, item.detail])).toEqual([
      ['view-Week', 'Week view', '5', undefined],
      ['view-7 days', '7 days view', '7', undefined],
      ['view-3 days', '3 days view', '3', 'Current view'],
      ['view-Day', 'Day view', '1', undefined],
    ]);
  });
});

describe('movedIndex', () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [5, 1, 0, 0],
  ] as const)('from %i by %i in %i → %i', (index, step, length, expected) => {
    expect(movedIndex(index, step, length)).toBe(expected);
  });
});
