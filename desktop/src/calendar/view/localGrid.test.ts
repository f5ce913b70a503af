import { describe, expect, it } from 'vitest';
import type { EventDraft } from '../editor';
import type { FeedCalendar, GridEvent } from '../feed';
import { gridEventFromDraft, replaceEvent, shownGridEvents } from './localGrid';

const grid = (id: string, start: number) =>
  ({ id, title: id, date: '2026-10-14', start, end: start + 60, color: 'blue' }) as GridEvent;

describe('local grid changes', () => {
  const feed = [grid('a', 540), grid('b', 600)];

  it('replaces, adds and removes on top of what is shown, in that order of calls', () => {
    let local = replaceEvent(feed, null, 'a', { ...grid('a', 840) });
    local = replaceEvent(feed, local, 'new', grid('new', 300));
    local = replaceEvent(feed, local, 'b', null);
    expect(shownGridEvents(feed, local).map((e) => [e.id, e.start])).toEqual([
      ['a', 840],
      ['new', 300],
    ]);
  });

  it('is dropped once another feed is shown', () => {
    const local = replaceEvent(feed, null, 'a', null);
    const next = [grid('a', 540)];
    expect(shownGridEvents(next, local)).toBe(next);
    // A change made after the new feed starts from that feed, not the stale copy.
    expect(shownGridEvents(next, replaceEvent(next, local, 'x', grid('x', 0))).map((e) => e.id)).toEqual(['a', 'x']);
  });
});

describe('gridEventFromDraft', () => {
  const calendars = [{ accountId: 'acc', id: 'cal', name: 'Work' }] as FeedCalendar[];

  it('carries the source into the feed members and names the calendar', () => {
    const draft: EventDraft = {
      id: 'd1',
      title: 'Plan',
      date: '2026-10-14',
      start: 540,
      end: 600,
      color: 'green',
      timeZone: 'UTC',
      source: { accountId: 'acc', calendarId: 'cal', eventId: 'g1' },
    };
    expect(gridEventFromDraft(draft, calendars, 'Europe/Berlin')).toMatchObject({
      accountId: 'acc',
      calendarId: 'cal',
      googleEventId: 'g1',
      calendarName: 'Work',
      timeZone: 'UTC',
    });
  });

  it('gives a draft without a calendar empty source members and the calendar zone', () => {
    const draft: EventDraft = { id: 'd2', title: 'Solo', date: '2026-10-14', start: 540, end: 600, color: 'blue' };
    expect(gridEventFromDraft(draft, calendars, 'Europe/Berlin')).toMatchObject({
      source: { accountId: '', calendarId: '', eventId: '' },
      calendarName: '',
      timeZone: 'Europe/Berlin',
    });
  });
});
