export { Sidebar, SIDEBAR_LABEL, type SidebarProps } from './Sidebar';
export { CONNECT_GOOGLE_TEXT, ConnectionNotice, noticeText } from './ConnectionNotice';
export { DayLens, type DayLensProps } from './DayLens';
export {
  AGENDA_TEXTS,
  agendaEmptyText,
  agendaGroups,
  agendaStatus,
  agendaTimeLine,
  type AgendaGroup,
  type AgendaStatus,
} from './agenda';
export { LENS_TEXTS, dayLensEntries, entriesOverlap, overlapPairCount, type LensEntry, type LensOpen } from './dayLens';
export { monthExpandedKey } from './MonthGrid';
export { monthGridDays, nextMonth, overviewRange, previousMonth } from './monthGrid';
