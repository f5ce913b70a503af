// The chat state the workspace keeps for one signed-in user: visibility
// (stored), the transcript (in memory only), the draft, the request in
// flight and its retry memory, the latest feed for event links, the
// requests to show an event, and the count of changes the assistant made.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { CalendarFeed } from '../calendar/feed';
import type { ChatNavigation } from '../calendar/view';
import type { ServiceRequest } from '../lib';
import { readChatVisible, writeChatVisible } from './chatVisibility';
import { answerReferences, type EventReference } from './references';
import { chatBody, exchange, MAX_DRAFT, type HistoryEntry } from './sendChat';
import { CHAT_TEXTS } from './texts';

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  eventReferences?: EventReference[];
}

export interface ChatState {
  visible: boolean;
  transcript: ChatMessage[];
  historyShown: boolean;
  draft: string;
  pending: boolean;
  navigation: ChatNavigation | null;
  changes: number;
  focusTick: number;
  voiceActive: boolean;
  setVoiceActive: (active: boolean) => void;
  /** A finished transcript: appended to the draft. */
  useTranscript: (text: string) => void;
  request: ServiceRequest;
  setVisible: (visible: boolean) => void;
  toggle: () => void;
  ask: (text: string) => void;
  setDraft: (text: string) => void;
  setHistoryShown: (shown: boolean) => void;
  send: () => void;
  showEvent: (eventId: string) => void;
  recordFeed: (feed: CalendarFeed) => void;
}

// The chat that the command palette hands texts to: the one mounted now.
let openWith: ((text: string) => void) | null = null;

/** Shows the chat with the text as its draft (the palette's "Ask Plumdial" and "Create a reminder"). */
export function openChatWithText(text: string): void {
  openWith?.(text);
}

export function useChat({ request, timeZone }: { request: ServiceRequest; timeZone: () => string }): ChatState {
  const [visible, setVisibleState] = useState(readChatVisible);
  const [transcript, setTranscript] = useState<ChatMessage[]>([]);
  const [historyShown, setHistoryShown] = useState(false);
  const [draft, setDraftState] = useState('');
  const [pending, setPending] = useState(false);
  const [navigation, setNavigation] = useState<ChatNavigation | null>(null);
  const [changes, setChanges] = useState(0);
  // Raised to ask the panel to focus its field on the next frame.
  const [focusTick, setFocusTick] = useState(0);
  const [voiceActive, setVoiceActive] = useState(false);
  const latestFeed = useRef<CalendarFeed | null>(null);
  const retry = useRef<{ text: string; body: string } | null>(null);
  // An answer that changed the calendar names events the feed it was checked
  // against could not hold yet (an event it just made): its references are
  // checked again against each feed that arrives, until the next message.
  const recheck = useRef<{ answerId: string; answer: string; given: unknown } | null>(null);
  const pendingRef = useRef(false);
  const transcriptRef = useRef(transcript);
  transcriptRef.current = transcript;

  useEffect(() => writeChatVisible(visible), [visible]);

  const setVisible = useCallback((next: boolean) => {
    setVisibleState(next);
    if (next) setFocusTick((n) => n + 1);
  }, []);
  const toggle = useCallback(() => {
    setVisibleState((was) => {
      if (!was) setFocusTick((n) => n + 1);
      return !was;
    });
  }, []);
  const setDraft = useCallback((text: string) => setDraftState(text.slice(0, MAX_DRAFT)), []);
  const ask = useCallback(
    (text: string) => {
      setVisibleState(true);
      setDraft(text);
      setHistoryShown(true);
      setFocusTick((n) => n + 1);
    },
    [setDraft],
  );

  useEffect(() => {
    openWith = ask;
    return () => {
      if (openWith === ask) openWith = null;
    };
  }, [ask]);

  const send = useCallback(() => {
    const text = draft.trim();
    if (!text || pendingRef.current || voiceActive) return;
    const before: HistoryEntry[] = transcriptRef.current.map(({ role, text: said }) => ({ role, text: said }));
    pendingRef.current = true;
    setDraftState('');
    setHistoryShown(true);
    setPending(true);
    const answerId = crypto.randomUUID();
    recheck.current = null;
    setTranscript((list) => [...list, { id: crypto.randomUUID(), role: 'user', text }]);
    const show = (shown: string, eventReferences?: EventReference[]) =>
      setTranscript((list) =>
        list.some((entry) => entry.id === answerId)
          ? list.map((entry) => (entry.id === answerId ? { ...entry, text: shown, eventReferences } : entry))
          : [...list, { id: answerId, role: 'assistant', text: shown, eventReferences }],
      );
    const body = retry.current?.text === text ? retry.current.body : chatBody(text, timeZone(), before);
    retry.current = { text, body };
    const changed = () => setChanges((n) => n + 1);
    exchange(request, body, { onText: (partial) => show(partial), onChanged: changed })
      .then((reply) => {
        retry.current = null;
        if (reply.changed) changed();
        const answer = reply.message.trim() || CHAT_TEXTS.done;
        show(answer, answerReferences(answer, reply.eventReferences, latestFeed.current));
        if (reply.changed) recheck.current = { answerId, answer, given: reply.eventReferences };
      })
      .catch((error: unknown) => show((error instanceof Error && error.message) || CHAT_TEXTS.couldNotFinish))
      .finally(() => {
        pendingRef.current = false;
        setPending(false);
      });
  }, [draft, request, timeZone, voiceActive]);

  const useTranscript = useCallback((text: string) => {
    setDraftState((was) => [was.trim(), text.trim()].filter(Boolean).join(' ').slice(0, MAX_DRAFT));
    setFocusTick((n) => n + 1);
  }, []);

  const showEvent = useCallback((eventId: string) => {
    if (!latestFeed.current?.events.some((event) => event.id === eventId)) return;
    setHistoryShown(false);
    setNavigation((was) => ({ eventId, sequence: (was?.sequence ?? 0) + 1 }));
  }, []);
  const recordFeed = useCallback((feed: CalendarFeed) => {
    latestFeed.current = feed;
    const waiting = recheck.current;
    if (!waiting) return;
    const eventReferences = answerReferences(waiting.answer, waiting.given, feed);
    setTranscript((list) =>
      list.map((entry) => (entry.id === waiting.answerId ? { ...entry, eventReferences } : entry)),
    );
  }, []);

  return useMemo(
    () => ({
      visible,
      transcript,
      historyShown,
      draft,
      pending,
      navigation,
      changes,
      focusTick,
      voiceActive,
      setVoiceActive,
      useTranscript,
      request,
      setVisible,
      toggle,
      ask,
      setDraft,
      setHistoryShown,
      send,
      showEvent,
      recordFeed,
    }),
    [
      visible,
      transcript,
      historyShown,
      draft,
      pending,
      navigation,
      changes,
      focusTick,
      voiceActive,
      setVoiceActive,
      useTranscript,
      request,
      setVisible,
      toggle,
      ask,
      setDraft,
      send,
      showEvent,
      recordFeed,
    ],
  );
}
