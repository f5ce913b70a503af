import { describe, expect, it } from 'vitest';
import { importPath, isCalendarFile, readImportAnswer, uploadPercent } from './importAnswer';

const FAILED = 'Plumdial couldn’t import that file. Try again.';

describe('reading an import answer', () => {
  it.each([
    [
      'counts and sentences',
      200,
      '{"imported":2,"skipped":["A was left out."],"notes":["B."]}',
      { ok: true, imported: 2, skipped: ['A was left out.'], notes: ['B.'] },
    ],
    ['no lists', 200, '{"imported":0}', { ok: true, imported: 0, skipped: [], notes: [] }],
    [
      'lists with things that are not sentences',
      200,
      '{"imported":1,"skipped":["Kept.",3,null,""],"notes":"not a list"}',
      { ok: true, imported: 1, skipped: ['Kept.'], notes: [] },
    ],
    ['a success without a count', 200, '{"skipped":[]}', { ok: false, message: FAILED }],
    ['a negative count', 200, '{"imported":-1}', { ok: false, message: FAILED }],
    ['a success that is not JSON', 200, 'OK', { ok: false, message: FAILED }],
    [
      'an error sentence',
      400,
      '{"error":"That isn’t a calendar file."}',
      { ok: false, message: 'That isn’t a calendar file.' },
    ],
    ['an empty error', 413, '{"error":""}', { ok: false, message: FAILED }],
    ['an error page', 502, '<html>Bad gateway</html>', { ok: false, message: FAILED }],
  ])('%s', (_case, status, text, outcome) => {
    expect(readImportAnswer(status, text)).toEqual(outcome);
  });
});

describe('files and progress', () => {
  it.each([
    ['plans.ics', true],
    ['PLANS.ICS', true],
    ['plans.ics ', true],
    ['plans.ics.txt', false],
    ['plans.ical', false],
    ['ics', false],
    ['photo.png', false],
  ])('%s is a calendar file: %s', (name, expected) => {
    expect(isCalendarFile({ name })).toBe(expected);
  });

  it.each([
    [0, 1000, 0],
    [999, 1000, 99],
    [1000, 1000, 100],
    [1200, 1000, 100],
    [0, 0, 100],
  ])('%i of %i bytes is %i%%', (sent, total, percent) => {
    expect(uploadPercent(sent, total)).toBe(percent);
  });

  it('puts the file name in the query, encoded', () => {
    expect(importPath('Family & friends #2.ics')).toBe('/api/calendars/import?name=Family%20%26%20friends%20%232.ics');
  });
});
