// Helpers the tests share: scripted loopback servers, feed fixtures, a recording shell bridge, a stored session
// and the signed-in workspace. Never imported by the app itself.
export { CHANGED_ELSEWHERE, type ChangeServer, startChangeServer } from './changeTestServer';
export { allDay, event, makeFeed, timed } from './feedFixtures';
export { type FeedServer, type ReceivedRequest, startFeedServer } from './feedTestServer';
export { type HealthAnswer, type HealthServer, startHealthServer } from './healthTestServer';
export { deferred, installRecordingBridge } from './menuBarTestBridge';
export { type ServiceTestRequest, startServiceServer } from './serviceTestServer';
export { startTaskServer, type TaskServer } from './taskTestServer';
export { storeSession } from './testSession';
export {
  openAccountDialog,
  type ServiceStandIn,
  showWorkspace,
  signedInAuth,
  SNAPSHOT_KEY,
  startStandIn,
  stopIdentity,
  TOKEN,
} from './testWorkspace';
