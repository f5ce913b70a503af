export { DragGhost } from './DragGhost';
export { ResizeHandle } from './ResizeHandle';
export {
  CLICK_CREATE_MINUTES,
  DRAG_THRESHOLD,
  KEYBOARD_CREATE_END,
  KEYBOARD_CREATE_START,
  TEMPLATE_MINUTES,
  dragTo,
  pressCell,
  pressEvent,
  release,
  resizeByKey,
  type DragGhost as DragGhostState,
  type DragKind,
  type DragOutcome,
  type DragState,
  type Gesture,
  type ManipulableEvent,
  type NewEventTemplate,
  type PointerSample,
} from './gesture';
export {
  LAST_CELL_MINUTE,
  cellFromRect,
  cellMinuteFromOffset,
  containsPoint,
  type GridCell,
  type RectLike,
} from './geometry';
export { NEW_EVENT_TITLE, RESIZE_TITLE, endsAtText, movedToTasksText, resizeLabel, scheduledText } from './texts';
export {
  useGridManipulation,
  type ColumnHandlers,
  type EventHandlers,
  type GridManipulation,
  type GridManipulationOptions,
} from './useGridManipulation';
