import { describe, expect, it } from 'vitest';
import type { CalendarFeed } from '../calendar/feed';
import { layoutAnswer } from './answerLayout';
import { MAX_STREAM_BUFFER, readChatStream } from './chatStream';
import { answerReferences } from './references';
import { CHAT_TEXTS } from './texts';

function streamOf(chunks: string[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(encoder.encode(chunk));
      controller.close();
    },
  });
}

async function records(chunks: string[]): Promise<unknown[]> {
  const out: unknown[] = [];
  await readChatStream(streamOf(chunks), (record) => out.push(record));
  return out;
}

function feedOf(titles: Array<[string, string]>): CalendarFeed {
  return {
    accounts: [],
    calendars: [],
    errors: [],
    range: { from: '2027-01-01', to: '2027-02-01' },
    events: titles.map(([id, title]) => ({
      id,
      title,
      accountId: 'a',
      calendarId: 'c',
      googleEventId: id,
      calendarName: 'Home',
      start: { dateTime: '2027-01-04T09:00:00Z' },
      end: { dateTime: '2027-01-04T10:00:00Z' },
    })),
  } as CalendarFeed;
}

describe('reading the chat stream', () => {
  it('reads CR LF like LF, data lines with or without a space, and ignores [DONE]', async () => {
    const lf = await records([
      'data: {"type":"message","text":"Hel"}\n\n',
      'data:{"type":"message","text":"Hello"}\n\n',
    ]);
    const crlf = await records([
      'data: {"type":"message","text":"Hel"}\r\n\r\ndata:{"type":"message",',
      '"text":"Hello"}\r\n\r\ndata: [DONE]\r\n\r\n',
    ]);
    expect(lf).toEqual([
      { type: 'message', text: 'Hel' },
      { type: 'message', text: 'Hello' },
    ]);
    expect(crlf).toEqual(lf);
  });

  it('joins multi-line data and drops an unfinished event at the end', async () => {
    expect(await records(['data: {"type":\ndata: "result"}\n\ndata: {"type":"message"'])).toEqual([{ type: 'result' }]);
  });

  it('refuses an event that grows past the buffer bound', async () => {
    const big = 'data: ' + 'x'.repeat(MAX_STREAM_BUFFER + 10);
    await expect(records([big])).rejects.toThrow(CHAT_TEXTS.streamTooLarge);
  });
});

describe('references of an answer', () => {
  it('keeps reply references the answer and the feed bear out', () => {
    const feed = feedOf([
      ['e1', 'Standup'],
      ['e2', 'Lunch with Ana'],
    ]);
    const refs = answerReferences(
      'Moved Standup.',
      [
        { eventId: 'e1', label: 'Standup' },
        { eventId: 'e2', label: 'Lunch with Ana' },
        { eventId: 'gone', label: 'Standup' },
      ],
      feed,
    );
    expect(refs).toEqual([{ eventId: 'e1', label: 'Standup' }]);
  });

  it('derives links from long unique titles only, without a trailing group', () => {
    const feed = feedOf([
      ['q3', 'Quarterly planning review (Q3)'],
      ['short', 'Gym'],
      ['d1', 'Design critique'],
      ['d2', 'Design critique'],
    ]);
    const refs = answerReferences('Quarterly planning review, then Gym and Design critique.', [], feed);
    expect(refs).toEqual([{ eventId: 'q3', label: 'Quarterly planning review' }]);
  });
});

describe('laying out an answer', () => {
  it('renders numbered lines as one bulleted list and links an event once', () => {
    const blocks = layoutAnswer('Here:\n1. Standup at 9\n2. Call the venue\nStandup again', [
      { eventId: 'e1', label: 'Standup' },
    ]);
    expect(blocks.map((b) => b.kind)).toEqual(['paragraph', 'list', 'paragraph']);
    const linked = JSON.stringify(blocks).match(/"reference"/g) ?? [];
    expect(linked).toHaveLength(1);
    const list = blocks[1];
    expect(list.kind === 'list' && list.items[0][0].segments[0].reference?.eventId).toBe('e1');
  });

  it('reads bold, code and italic marks in that order and leaves a split label unlinked', () => {
    const [block] = layoutAnswer('**Lunch** with `x` and *Ana*', [{ eventId: 'e', label: 'Lunch with' }]);
    expect(block.kind === 'paragraph' && block.pieces.map((p) => p.kind)).toEqual([
      'bold',
      'plain',
      'code',
      'plain',
      'italic',
    ]);
    expect(JSON.stringify(block)).not.toContain('reference');
  });
});
