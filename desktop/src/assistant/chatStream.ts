// Reading the assistant's event stream: events end at a blank line; an
// event's `data:` lines, joined, are one JSON record. The reader keeps at
// most a bounded unfinished event, so a stream without blank lines can't
// grow the page's memory without end.
import { CHAT_TEXTS } from './texts';

export const MAX_STREAM_BUFFER = 262144;

export class ChatStreamError extends Error {}

/** The records of one stream, in order; `onRecord` gets each parsed record as it completes. */
export async function readChatStream(
  body: ReadableStream<Uint8Array>,
  onRecord: (record: unknown) => void,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  const cutEvents = () => {
    buffer = buffer.replaceAll('\r\n', '\n');
    let end = buffer.indexOf('\n\n');
    while (end >= 0) {
      const event = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      const data = event
        .split('\n')
        .filter((line) => line.startsWith('data:'))
        .map((line) => line.slice(5).replace(/^\s+/, ''))
        .join('\n');
      if (data && data !== '[DONE]') onRecord(JSON.parse(data));
      end = buffer.indexOf('\n\n');
    }
    if (buffer.length > MAX_STREAM_BUFFER) throw new ChatStreamError(CHAT_TEXTS.streamTooLarge);
  };
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      buffer += decoder.decode(value, { stream: true });
      cutEvents();
    }
    buffer += decoder.decode();
    cutEvents();
    // An unfinished event at the end is dropped.
  } finally {
    reader.cancel().catch(() => {
      // Already closed or errored: nothing left to release.
    });
    reader.releaseLock();
  }
}
