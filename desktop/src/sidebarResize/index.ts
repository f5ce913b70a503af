// The sidebar's width: the handle that changes it and the rules it follows.
export { SidebarResizer, type SidebarResizerProps } from './SidebarResizer';
export {
  MAX_WIDTH,
  MIN_WIDTH,
  SIDEBAR_WIDTH_KEY,
  appliedWidth,
  defaultWidth,
  draggedWidth,
  keyWidth,
  maxWidth,
  storedWidth,
} from './model';
