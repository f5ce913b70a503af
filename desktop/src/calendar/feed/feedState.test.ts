import { describe, expect, it } from 'vitest';
import { failureStatus } from './feedState';

describe('failureStatus', () => {
  const unreachable = 'Could not reach calendars. Retrying when Plumdial regains focus.';
  it.each([
    // The web view's own network failure wordings all mean the same to the user.
    [new TypeError('Load failed'), unreachable],
    [new TypeError('Failed to fetch'), unreachable],
    [new TypeError('fetch failed'), unreachable],
    [new Error('Your session expired. Sign in again to load calendars.'), 'Your session expired. Sign in again to load calendars.'],
    [new Error(''), 'Could not load your calendars.'],
    [undefined, 'Could not load your calendars.'],
    [{ message: 'not an error' }, 'Could not load your calendars.'],
  ])('%o reads %s', (error, text) => {
    expect(failureStatus(error, false)).toBe(text);
    expect(failureStatus(error, true)).toBe(`Saved events are shown. ${text}`);
  });
});
