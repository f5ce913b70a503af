// The floating chat panel: the transcript box (while open) above the form
// with the text field and the send button.
import { useEffect, useRef, type FormEvent, type ReactNode } from 'react';
import { ProductMark } from '../account';
import { layoutAnswer, type Piece } from './answerLayout';
import { MAX_DRAFT } from './sendChat';
import { CHAT_TEXTS } from './texts';
import type { ChatMessage, ChatState } from './useChat';
import { VoiceInput } from './VoiceInput';
import './chat.css';

function Dots() {
  return (
    <span className="chat-dots" aria-hidden="true">
      <span />
      <span />
      <span />
    </span>
  );
}

function PieceView({ piece, onShow }: { piece: Piece; onShow: (eventId: string) => void }) {
  const content: ReactNode[] = piece.segments.map((segment, index) =>
    segment.reference ? (
      <button
        key={index}
        type="button"
        className="chat-event-link"
        aria-label={CHAT_TEXTS.showInCalendar(segment.reference.label)}
        onClick={() => onShow(segment.reference!.eventId)}
      >
        {segment.text}
      </button>
    ) : (
      <span key={index}>{segment.text}</span>
    ),
  );
  if (piece.kind === 'bold') return <strong>{content}</strong>;
  if (piece.kind === 'italic') return <em>{content}</em>;
  if (piece.kind === 'code') return <code>{content}</code>;
  return <>{content}</>;
}

function AnswerView({ message, onShow }: { message: ChatMessage; onShow: (eventId: string) => void }) {
  const pieces = (list: Piece[]) => list.map((piece, index) => <PieceView key={index} piece={piece} onShow={onShow} />);
  return (
    <div className="chat-message is-assistant">
      {layoutAnswer(message.text, message.eventReferences ?? []).map((block, index) =>
        block.kind === 'list' ? (
          <ul key={index}>
            {block.items.map((item, at) => (
              <li key={at}>{pieces(item)}</li>
            ))}
          </ul>
        ) : (
          <p key={index}>{pieces(block.pieces)}</p>
        ),
      )}
    </div>
  );
}

export interface ChatPanelProps {
  chat: ChatState;
  /** The user the voice input records for; a new one starts it afresh. */
  owner: string;
  /** False while the settings dialog is open or a sign-out runs. */
  voiceEnabled?: boolean;
}

export function ChatPanel({ chat, owner, voiceEnabled = true }: ChatPanelProps) {
  const field = useRef<HTMLInputElement>(null);
  const log = useRef<HTMLDivElement>(null);
  const { focusTick, transcript, pending } = chat;

  useEffect(() => {
    if (focusTick === 0) return;
    const frame = requestAnimationFrame(() => field.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [focusTick]);
  useEffect(() => {
    const box = log.current;
    if (box) box.scrollTop = box.scrollHeight;
  }, [transcript, pending, chat.historyShown]);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    chat.send();
  };
  const blank = chat.draft.trim() === '';

  return (
    <section id="desktop-chat-panel" className="desktop-chat-panel" hidden={!chat.visible} inert={!chat.visible}>
      {chat.historyShown && (
        <div className="chat-transcript" role="region" aria-label={CHAT_TEXTS.panelLabel}>
          <header className="chat-heading">
            <h2>{CHAT_TEXTS.heading}</h2>
            <button
              type="button"
              className="chat-close"
              aria-label={CHAT_TEXTS.close}
              onClick={() => chat.setHistoryShown(false)}
            >
              ×
            </button>
          </header>
          <div ref={log} className="chat-log" role="log" aria-live="polite">
            {transcript.map((message) =>
              message.role === 'user' ? (
                <div key={message.id} className="chat-message is-user">
                  {message.text}
                </div>
              ) : (
                <AnswerView key={message.id} message={message} onShow={chat.showEvent} />
              ),
            )}
            {pending && (
              <div className="chat-typing">
                <Dots />
                {CHAT_TEXTS.typing}
              </div>
            )}
          </div>
        </div>
      )}
      <form className="chat-form" onSubmit={submit}>
        <svg className="chat-symbol" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
          <path d="M4 5h16v10H8l-4 4z" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinejoin="round" />
        </svg>
        <input
          ref={field}
          className="chat-field"
          aria-label={CHAT_TEXTS.fieldLabel}
          placeholder={CHAT_TEXTS.placeholder}
          autoComplete="off"
          maxLength={MAX_DRAFT}
          value={chat.draft}
          onChange={(event) => chat.setDraft(event.target.value)}
          onFocus={() => {
            if (transcript.length > 0) chat.setHistoryShown(true);
          }}
        />
        <VoiceInput
          enabled={voiceEnabled && chat.visible && !pending}
          owner={owner}
          draft={chat.draft}
          request={chat.request}
          onUse={chat.useTranscript}
          onActive={chat.setVoiceActive}
        />
        <button
          type="submit"
          className="chat-send"
          aria-label={pending ? CHAT_TEXTS.sendPending : CHAT_TEXTS.send}
          disabled={blank || pending || chat.voiceActive}
        >
          {pending ? <Dots /> : <ProductMark size={20} />}
        </button>
      </form>
    </section>
  );
}
