// The rules an attachment list keeps before it becomes the draft's, and the
// service's answers while a file is sent in chunks.
import type { Attachment } from '../change';
import { MEETING_TEXTS } from './meetingTexts';

export const MAX_ATTACHMENTS = 25;
export const CHUNK_BYTES = 1048576;
/** The two public web hosts of Google Drive and Google Docs; a deployment may name others. */
export const ALLOWED_ATTACHMENT_HOSTS: readonly string[] = ['drive.google.com', 'docs.google.com'];

/** Where the service serves the files it keeps for local calendars. */
export const SERVICE_FILES_PATH = '/api/attachments/';

/** True for a file the service keeps (its own path), as the chunk answers give them. */
export function isServiceFile(fileUrl: string): boolean {
  return fileUrl.startsWith(SERVICE_FILES_PATH) && /^[0-9a-f]{32}$/.test(fileUrl.slice(SERVICE_FILES_PATH.length));
}

/** The message of the first rule the list breaks, or null when it keeps them all. */
export function attachmentListError(
  list: readonly Attachment[],
  hosts: readonly string[] = ALLOWED_ATTACHMENT_HOSTS,
): string | null {
  if (list.length > MAX_ATTACHMENTS) return MEETING_TEXTS.tooMany;
  if (new Set(list.map((a) => a.fileUrl)).size !== list.length) return MEETING_TEXTS.duplicate;
  for (const a of list) {
    if (
      typeof a.fileUrl !== 'string' ||
      a.fileUrl.length > 2048 ||
      typeof a.title !== 'string' ||
      a.title.length > 300 ||
      !a.title.trim() ||
      (a.mimeType !== undefined && (typeof a.mimeType !== 'string' || a.mimeType.length > 200))
    ) {
      return MEETING_TEXTS.invalidAttachment;
    }
  }
  for (const a of list) {
    let url: URL;
    try {
      url = new URL(a.fileUrl);
    } catch {
      return MEETING_TEXTS.unparsable;
    }
    if (url.protocol !== 'https:' || url.username || url.password || !hosts.includes(url.hostname)) {
      return MEETING_TEXTS.notDrive;
    }
  }
  return null;
}

export type ChunkStep = { kind: 'done'; attachment: Attachment } | { kind: 'next'; offset: number };

/** What one chunk answer means: the finished attachment, the next offset, or the failure's message. */
export function readChunkAnswer(
  answer: unknown,
  previous: number,
  size: number,
): ChunkStep | { kind: 'failed'; error: string } {
  const record = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : {};
  const attachment = record.attachment as Attachment | undefined;
  if (attachment && typeof attachment === 'object' && typeof attachment.fileUrl === 'string') {
    return { kind: 'done', attachment };
  }
  const offset = record.offset;
  if (typeof offset !== 'number' || !Number.isInteger(offset) || offset <= previous || offset > size) {
    return { kind: 'failed', error: MEETING_TEXTS.uploadInterrupted };
  }
  return { kind: 'next', offset };
}
