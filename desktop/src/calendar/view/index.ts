export {
  CalendarView,
  type CalendarTransport,
  type CalendarViewHandle,
  type CalendarViewProps,
  type ChatNavigation,
} from './CalendarView';
export { ScrollMemory, scrollKey } from './scrollMemory';
export { SwipeDetector, wheelDeltas, type SwipeReport } from './swipeDetector';
export {
  GRID_HEIGHT,
  HOUR_HEIGHT,
  VIEW_MODES,
  allDayCopy,
  allDayEntriesFor,
  daySet,
  minuteToPixels,
  type ViewMode,
} from './viewModel';
export { VIEW_TEXTS } from './texts';
export { weekdayName } from './viewModel';
