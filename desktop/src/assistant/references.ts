// Which events an answer names: the service's references that the answer and
// the latest feed bear out, then titles found in the answer that name exactly
// one event of the feed.
import type { CalendarFeed } from '../calendar/feed';

export interface EventReference {
  eventId: string;
  label: string;
}

export const MAX_REFERENCES = 12;
const MIN_LOCAL_LABEL = 12;

function localCandidates(title: string): string[] {
  const trimmed = title.trim();
  const out = [trimmed];
  const colon = trimmed.indexOf(':');
  if (colon >= 0) out.push(trimmed.slice(colon + 1).trim());
  const withoutGroup = trimmed.replace(/\s*\([^)]*\)$/, '').trim();
  if (withoutGroup !== trimmed) out.push(withoutGroup);
  return out.filter((label) => label.length >= MIN_LOCAL_LABEL);
}

export function answerReferences(answer: string, given: unknown, feed: CalendarFeed | null): EventReference[] {
  const lower = answer.toLowerCase();
  const events = feed?.events ?? [];
  const ids = new Set(events.map((event) => event.id));
  const fromReply: EventReference[] = [];
  if (Array.isArray(given)) {
    for (const entry of given as unknown[]) {
      if (fromReply.length >= MAX_REFERENCES) break;
      if (!entry || typeof entry !== 'object') continue;
      const { eventId, label } = entry as Record<string, unknown>;
      if (typeof eventId !== 'string' || typeof label !== 'string') continue;
      if (!ids.has(eventId) || !lower.includes(label.toLowerCase())) continue;
      fromReply.push({ eventId, label });
    }
  }
  // Labels by their lower-case form, with every event that has one.
  const groups = new Map<string, { label: string; events: Set<string> }>();
  for (const event of events) {
    for (const label of localCandidates(event.title)) {
      const key = label.toLowerCase();
      const group = groups.get(key) ?? { label, events: new Set<string>() };
      group.events.add(event.id);
      groups.set(key, group);
    }
  }
  const best = new Map<string, string>();
  for (const [key, group] of groups) {
    if (group.events.size !== 1 || !lower.includes(key)) continue;
    const [eventId] = [...group.events];
    const held = best.get(eventId);
    if (!held || group.label.length > held.length) best.set(eventId, group.label);
  }
  const local = [...best.entries()]
    .map(([eventId, label]) => ({ eventId, label, at: lower.indexOf(label.toLowerCase()) }))
    .sort((a, b) => a.at - b.at)
    .slice(0, MAX_REFERENCES)
    .map(({ eventId, label }) => ({ eventId, label }));
  const taken = new Set(fromReply.map((reference) => reference.eventId));
  return [...fromReply, ...local.filter((reference) => !taken.has(reference.eventId))].slice(0, MAX_REFERENCES);
}
