export type {
  Attachment,
  ChangeAction,
  ChangeableEvent,
  EventChangeRequest,
  MeetChoice,
  RecurrenceScope,
  RespondRequest,
  ResponseStatus,
  Transparency,
  Visibility,
} from './types';
export { COLOR_IDS, buildEventChangeRequest } from './buildRequest';
export { createSendEventChange, type EventChangeContext, type SendEventChange } from './sendEventChange';
export { buildRespondRequest, postJson, sendRespond, type PostResult } from './postJson';
export { CHANGE_PATH, CHANGE_REJECTED_TEXT, POST_FAILED_TEXT, SAVE_FAILED_TEXT } from './texts';
