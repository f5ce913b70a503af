import { describe, expect, it } from 'vitest';
import { makeFeed } from '../../testing';
import { failureStatus, feedStatus } from './feedState';

describe('failureStatus', () => {
  const unreachable = 'Could not reach calendars. Retrying when Plumdial regains focus.';
  it.each([
    // The web view's own network failure wordings all mean the same to the user.
    [new TypeError('Load failed'), unreachable],
    [new TypeError('Failed to fetch'), unreachable],
    [new TypeError('fetch failed'), unreachable],
    [
      new Error('Your session expired. Sign in again to load calendars.'),
      'Your session expired. Sign in again to load calendars.',
    ],
    [new Error(''), 'Could not load your calendars.'],
    [undefined, 'Could not load your calendars.'],
    [{ message: 'not an error' }, 'Could not load your calendars.'],
  ])('%o reads %s', (error, text) => {
    expect(failureStatus(error, false)).toBe(text);
    expect(failureStatus(error, true)).toBe(`Saved events are shown. ${text}`);
  });
});

describe('feedStatus', () => {
  const nudge = 'Connect Google or Apple Calendar to bring in your calendars.';
  const own = { id: 'local:7f0c2a9e-user', email: 'ada@example.com' };
  const google = { id: 'google:5d1e', email: 'ada@gmail.example' };
  it.each([
    ['no account at all', [], [], nudge],
    // Every user has their own calendar on this device; it is not a connection.
    ['only the calendar every user has', [own], [], nudge],
    ['a connected account', [own, google], [], ''],
    [
      'a connected account that failed',
      [own, google],
      ['Google needs you to reconnect.'],
      'Google needs you to reconnect.',
    ],
  ])('with %s reads %j', (_, accounts, errors, text) => {
    expect(feedStatus(makeFeed({ accounts, errors }))).toBe(text);
  });
});
