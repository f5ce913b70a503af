// How an assistant answer is laid out: paragraphs and bulleted lists, inline
// bold, italic and code marks, and links where the answer names an event it
// references (each reference at most once, at its first mention).
import type { EventReference } from './references';

export type InlineKind = 'plain' | 'bold' | 'italic' | 'code';
export interface Segment {
  text: string;
  reference?: EventReference;
}
export interface Piece {
  kind: InlineKind;
  segments: Segment[];
}
export type Block = { kind: 'paragraph'; pieces: Piece[] } | { kind: 'list'; items: Piece[][] };

const ITEM = /^(?:[-*]|\d+\.)\s+(\S.*)$/;
const MARKS: Array<[RegExp, InlineKind]> = [
  [/^\*\*([^*\n]+)\*\*/, 'bold'],
  [/^__([^_\n]+)__/, 'bold'],
  [/^`([^`\n]+)`/, 'code'],
  [/^\*([^*\n]+)\*/, 'italic'],
  [/^_([^_\n]+)_/, 'italic'],
];

function inlinePieces(text: string): Array<{ kind: InlineKind; text: string }> {
  const out: Array<{ kind: InlineKind; text: string }> = [];
  let plain = '';
  let at = 0;
  while (at < text.length) {
    const rest = text.slice(at);
    const mark = MARKS.map(([pattern, kind]) => ({ match: pattern.exec(rest), kind })).find(({ match }) => match);
    if (mark?.match) {
      if (plain) out.push({ kind: 'plain', text: plain });
      plain = '';
      out.push({ kind: mark.kind, text: mark.match[1] });
      at += mark.match[0].length;
    } else {
      plain += text[at];
      at += 1;
    }
  }
  if (plain) out.push({ kind: 'plain', text: plain });
  return out;
}

function linked(text: string, references: EventReference[], used: Set<number>): Segment[] {
  const lower = text.toLowerCase();
  const out: Segment[] = [];
  let at = 0;
  for (;;) {
    let best: { index: number; position: number; length: number } | null = null;
    references.forEach((reference, index) => {
      if (used.has(index) || !reference.label) return;
      const position = lower.indexOf(reference.label.toLowerCase(), at);
      if (position < 0) return;
      const length = reference.label.length;
      if (!best || position < best.position || (position === best.position && length > best.length)) {
        best = { index, position, length };
      }
    });
    if (!best) break;
    const { index, position, length } = best as { index: number; position: number; length: number };
    if (position > at) out.push({ text: text.slice(at, position) });
    out.push({ text: text.slice(position, position + length), reference: references[index] });
    used.add(index);
    at = position + length;
  }
  if (at < text.length) out.push({ text: text.slice(at) });
  return out;
}

export function layoutAnswer(text: string, references: EventReference[]): Block[] {
  const used = new Set<number>();
  const pieces = (line: string): Piece[] =>
    inlinePieces(line).map(({ kind, text: part }) => ({ kind, segments: linked(part, references, used) }));
  const blocks: Block[] = [];
  let list: Piece[][] | null = null;
  for (const line of text.split(/\r?\n/)) {
    const trimmed = line.trim();
    const item = ITEM.exec(trimmed);
    if (item) {
      if (!list) {
        list = [];
        blocks.push({ kind: 'list', items: list });
      }
      list.push(pieces(item[1]));
      continue;
    }
    list = null;
    if (trimmed) blocks.push({ kind: 'paragraph', pieces: pieces(trimmed) });
  }
  return blocks;
}
