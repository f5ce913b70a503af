// One exchange with the assistant: the request body (or the stored one of a
// retry), the answer read as an event stream or as JSON, and what the chat
// shows and learns from it.
import type { ServiceRequest } from '../lib';
import { ChatStreamError, readChatStream } from './chatStream';
import { CHAT_TEXTS } from './texts';

export const MAX_HISTORY = 10;
export const MAX_DRAFT = 2000;

export interface HistoryEntry {
  role: 'user' | 'assistant';
  text: string;
}

export interface ChatReply {
  message: string;
  changed: boolean;
  eventReferences: unknown;
}

/** The body in the order the service reads it. */
export function chatBody(message: string, timeZone: string, history: HistoryEntry[]): string {
  return JSON.stringify({
    message,
    stream: true,
    requestId: crypto.randomUUID(),
    timeZone,
    history: history.slice(-MAX_HISTORY).map(({ role, text }) => ({ role, text })),
  });
}

export interface ExchangeHooks {
  /** A partial answer from the stream: the whole text so far. */
  onText: (text: string) => void;
  /** The service reported a change, even on a failed answer. */
  onChanged: () => void;
}

class ChatFailure extends Error {}

function readReply(value: unknown): ChatReply {
  const data = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  return {
    message: typeof data.message === 'string' ? data.message : '',
    changed: data.changed === true,
    eventReferences: data.eventReferences,
  };
}

/** Sends one body; resolves with the reply, or rejects with the sentence to show. */
export async function exchange(request: ServiceRequest, body: string, hooks: ExchangeHooks): Promise<ChatReply> {
  const response = await request('/api/assistant', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body,
  });
  const type = response.headers.get('Content-Type') ?? '';
  if (response.ok && type.includes('text/event-stream') && response.body) {
    let reply: ChatReply | null = null;
    try {
      await readChatStream(response.body, (record) => {
        if (!record || typeof record !== 'object') return;
        const { type: kind, text, data } = record as Record<string, unknown>;
        if (kind === 'message' && typeof text === 'string') hooks.onText(text);
        else if (kind === 'result') reply = readReply(data);
        else if (kind === 'error') {
          const failed = (data && typeof data === 'object' ? data : {}) as Record<string, unknown>;
          if (failed.changed === true) hooks.onChanged();
          throw new ChatFailure(
            typeof failed.error === 'string' && failed.error ? failed.error : CHAT_TEXTS.couldNotFinish,
          );
        }
      });
    } catch (error) {
      if (error instanceof ChatFailure || error instanceof ChatStreamError) throw error;
      throw new Error((error instanceof Error && error.message) || CHAT_TEXTS.couldNotFinish);
    }
    if (!reply) throw new ChatFailure(CHAT_TEXTS.interrupted);
    return reply;
  }
  const parsed = (await response.json()) as Record<string, unknown>;
  if (!response.ok) {
    if (parsed?.changed === true) hooks.onChanged();
    throw new ChatFailure(typeof parsed?.error === 'string' && parsed.error ? parsed.error : CHAT_TEXTS.unavailable);
  }
  return readReply(parsed);
}
