import { describe, expect, it } from 'vitest';
import { FEEDBACK, isErrorFeedback } from './accountTexts';

describe('the tone of a feedback sentence', () => {
  it('treats the browser hand-off as progress and every other sentence as an error', () => {
    const progress = Object.entries(FEEDBACK).filter(([, sentence]) => !isErrorFeedback(sentence));
    expect(progress).toEqual([
      ['finishInBrowser', 'Finish signing in in your browser. Plumdial will open here when you’re done.'],
    ]);
    expect(isErrorFeedback('')).toBe(false);
  });
});
