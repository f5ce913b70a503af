import { describe, expect, it } from 'vitest';
import { eventSnippet } from './snippet';

describe('eventSnippet', () => {
  it('drops markup and shows a hit near the start whole', () => {
    const event = { description: '<p>Budget <b>review</b> with finance</p>' };
    expect(eventSnippet(event, 'review')).toBe('Budget review with finance');
  });

  it('starts 28 characters before a later hit, with ellipses where text is cut', () => {
    const description = `${'x'.repeat(40)}review${'y'.repeat(200)}`;
    const shown = eventSnippet({ description }, 'REVIEW');
    expect(shown.startsWith('…')).toBe(true);
    expect(shown.endsWith('…')).toBe(true);
    // The hit at 40 starts the text at 12: 28 characters before it.
    expect(shown).toBe(`…${description.slice(12, 117)}…`);
  });

  it.each([
    [{ description: 'notes here', location: 'Room 4' }, 'zzz', 'Room 4'],
    [{ description: '<i>notes</i>  here' }, 'zzz', 'notes here'],
    [{ description: 'y'.repeat(120) }, 'zzz', `${'y'.repeat(105)}…`],
    [{ calendarName: 'Work' }, 'zzz', 'Work'],
    [{}, 'zzz', ''],
  ])('without a hit: %j', (event, query, expected) => {
    expect(eventSnippet(event, query)).toBe(expected);
  });
});
