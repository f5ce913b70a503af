// Whether the chat panel shows, kept across restarts. Only the exact text
// `false` hides it: a missing or unreadable value leaves the chat visible.
import { readStored, writeStored } from '../lib';

export const CHAT_VISIBLE_KEY = 'venna:chat-visible:v1';

export function readChatVisible(): boolean {
  return readStored(CHAT_VISIBLE_KEY) !== 'false';
}

export function writeChatVisible(visible: boolean): void {
  writeStored(CHAT_VISIBLE_KEY, visible ? 'true' : 'false');
}
