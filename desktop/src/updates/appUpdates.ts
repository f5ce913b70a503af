// The page's one update controller, made when the page starts, and the views' way to follow it.
import { useSyncExternalStore } from 'react';
import { createUpdateController, type UpdateController, type UpdateState } from './controller';
import { shellUpdater } from './nativeUpdater';

export const appUpdates: UpdateController = createUpdateController(
  shellUpdater,
  // The running version, from the configuration copy the build embeds.
  __PLUMDIAL_CONFIG__.version,
);

export function useUpdateState(controller: UpdateController): UpdateState {
  return useSyncExternalStore(controller.subscribe, controller.getSnapshot);
}
