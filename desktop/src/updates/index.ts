// App updates: the controller the page starts with, its automatic checks, the banner and dialog drawn
// beside the root view, and the "App updates" section for the settings.
export { AppUpdatesSection } from './AppUpdatesSection';
export { UpdatePresenter, UpdatesRoot } from './UpdatePresenter';
export { appUpdates, useUpdateState } from './appUpdates';
export {
  AUTO_CHECK_KEY,
  createUpdateController,
  isBusy,
  startAutomaticChecks,
  statusText,
  type UpdateController,
  type UpdateState,
} from './controller';
export { shellUpdater, type DownloadEvent, type FoundUpdate, type NativeUpdater } from './nativeUpdater';
export { texts as updateTexts } from './texts';
