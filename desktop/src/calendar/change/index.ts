export type {
  Attachment,
  ChangeAction,
  ChangeStep,
  ChangeableEvent,
  EventChangeRequest,
  EventVersion,
  MeetChoice,
  RecurrenceScope,
  RespondRequest,
  ResponseStatus,
  Transparency,
  Visibility,
} from './types';
export { COLOR_IDS, buildEventChangeRequest } from './buildRequest';
export {
  createSendEventChange,
  type EventChangeContext,
  type SendEventChange,
  type SendOptions,
} from './sendEventChange';
export { followStep, followSteps, stepOf, versionOf } from './follow';
export { buildRespondRequest, postJson, sendRespond, type PostResult } from './postJson';
export { CHANGE_PATH, CHANGE_REJECTED_TEXT, POST_FAILED_TEXT, SAVE_FAILED_TEXT } from './texts';
