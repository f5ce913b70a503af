// The calendar view's commands, in the order the palette lists them. The
// view supplies what each one does; a command whose action the view does not
// offer is left out.
import type { PaletteItem } from './rank';
import { COMMAND_TEXTS, PALETTE_TEXTS } from './texts';

export const VIEW_MODE_ITEMS = [
  { mode: 'Week', hint: '5' },
  { mode: '7 days', hint: '7' },
  { mode: '3 days', hint: '3' },
  { mode: 'Day', hint: '1' },
] as const;
export type PaletteViewMode = (typeof VIEW_MODE_ITEMS)[number]['mode'];

export interface CommandActions {
  mode: PaletteViewMode;
  openBookingLinks?: () => void;
  newEvent: () => void;
  newTask: () => void;
  /** The hand-over to the assistant's chat, when the workspace offers one. */
  handToAssistant?: (text: string) => void;
  nextWeek: () => void;
  today: () => void;
  showTasks: () => void;
  previousWeek: () => void;
  tomorrow: () => void;
  selectMode: (mode: PaletteViewMode) => void;
}

export function buildCommands(actions: CommandActions): PaletteItem[] {
  const items: (PaletteItem | null)[] = [
    actions.openBookingLinks
      ? {
          id: 'booking-link',
          label: COMMAND_TEXTS.bookingLink,
          shortcut: '↵',
          keywords: 'schedule share availability appointment meet bookings',
          onSelect: actions.openBookingLinks,
        }
      : null,
    {
      id: 'new-event',
      label: COMMAND_TEXTS.newEvent,
      shortcut: 'E',
      keywords: 'add schedule meeting calendar',
      onSelect: actions.newEvent,
    },
    {
      id: 'new-task',
      label: COMMAND_TEXTS.newTask,
      shortcut: 'T',
      keywords: 'add to do todo',
      onSelect: actions.newTask,
    },
    ...(actions.handToAssistant
      ? [
          {
            id: 'reminder',
            label: COMMAND_TEXTS.reminder,
            shortcut: 'R',
            keywords: 'notify alert slack',
            onSelect: () => actions.handToAssistant?.(COMMAND_TEXTS.remindMe),
          },
          {
            id: 'ask',
            label: COMMAND_TEXTS.ask,
            shortcut: 'A',
            keywords: 'chat question assistant free time plan',
            onSelect: () => actions.handToAssistant?.(''),
          },
        ]
      : []),
    {
      id: 'next-week',
      label: COMMAND_TEXTS.nextWeek,
      shortcut: '→',
      keywords: 'forward upcoming week',
      onSelect: actions.nextWeek,
    },
    { id: 'today', label: COMMAND_TEXTS.today, shortcut: 'D', keywords: 'current date now', onSelect: actions.today },
    {
      id: 'tasks',
      label: COMMAND_TEXTS.tasks,
      shortcut: 'Q',
      keywords: 'sidebar to do todo checklist',
      onSelect: actions.showTasks,
    },
    {
      id: 'view',
      label: COMMAND_TEXTS.view,
      shortcut: 'V',
      keywords: 'week day 3 days 5 days 7 days weekend layout',
      children: VIEW_MODE_ITEMS.map(({ mode, hint }) => ({
        id: `view-${mode}`,
        label: PALETTE_TEXTS.viewLabel(mode),
        ...(mode === actions.mode ? { detail: PALETTE_TEXTS.currentView } : {}),
        shortcut: hint,
        onSelect: () => actions.selectMode(mode),
      })),
    },
    {
      id: 'previous-week',
      label: COMMAND_TEXTS.previousWeek,
      shortcut: '←',
      keywords: 'back earlier week',
      onSelect: actions.previousWeek,
    },
    { id: 'tomorrow', label: COMMAND_TEXTS.tomorrow, shortcut: '↵', keywords: 'next day', onSelect: actions.tomorrow },
  ];
  return items.filter((item): item is PaletteItem => item !== null);
}
