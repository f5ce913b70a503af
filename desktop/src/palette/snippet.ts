// The second line of an event found in the palette: the words around the hit
// in its notes, else its place, else the start of its notes, else its calendar.
const BEFORE_HIT = 28;
const SHOWN = 105;

/** Notes without markup, white space single. */
export function plainNotes(description: string): string {
  return description
    .replace(/<[^>]*>/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

export function eventSnippet(
  event: { description?: string; location?: string; calendarName?: string },
  query: string,
): string {
  const text = plainNotes(event.description ?? '');
  const q = query.trim().toLocaleLowerCase();
  const at = q ? text.toLocaleLowerCase().indexOf(q) : -1;
  if (at >= 0) {
    const start = at <= BEFORE_HIT ? 0 : at - BEFORE_HIT;
    const shown = text.slice(start, start + SHOWN);
    return `${start > 0 ? '…' : ''}${shown}${start + SHOWN < text.length ? '…' : ''}`;
  }
  if (event.location) return event.location;
  if (text) return text.length > SHOWN ? `${text.slice(0, SHOWN)}…` : text;
  return event.calendarName ?? '';
}
