// The assistant chat: the panel, its state for the workspace, the settings
// switch, and the hand-over of a text from the command palette.
export { ChatPanel } from './ChatPanel';
export { openChatWithText, useChat, type ChatMessage, type ChatState } from './useChat';
export { CHAT_VISIBLE_KEY } from './chatVisibility';
export { CHAT_TEXTS } from './texts';
