// The chat's microphone button and, while the recorder is active, its panel
// above the form: the recorder's state, the transcript to review, and where
// the audio goes.
import { useEffect, useRef, type ReactNode } from 'react';
import type { ServiceRequest } from '../lib';
import { useVoiceInput, voiceSupported, type VoiceState } from './useVoiceInput';
import { VOICE_TEXTS } from './voiceTexts';

const HEADINGS: Record<Exclude<VoiceState, 'idle'>, string> = {
  permission: VOICE_TEXTS.waitingHeading,
  recording: VOICE_TEXTS.recordingHeading,
  ready: VOICE_TEXTS.readyHeading,
  preparing: VOICE_TEXTS.workingHeading,
  transcribing: VOICE_TEXTS.workingHeading,
  review: VOICE_TEXTS.reviewHeading,
  error: VOICE_TEXTS.errorHeading,
};

const clock = (seconds: number) => `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;

export interface VoiceInputProps {
  enabled: boolean;
  owner: string;
  draft: string;
  request: ServiceRequest;
  onUse: (text: string) => void;
  onActive: (active: boolean) => void;
}

export function VoiceInput(props: VoiceInputProps) {
  const voice = useVoiceInput(props);
  const supported = voiceSupported();
  const panel = useRef<HTMLDivElement>(null);
  const review = useRef<HTMLTextAreaElement>(null);
  const { onActive } = props;
  const { active, state, reset } = voice;

  useEffect(() => onActive(active), [active, onActive]);
  useEffect(() => {
    if (state === 'review') review.current?.focus();
    else if (active) panel.current?.focus();
  }, [state, active]);
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      reset();
    };
    const onHidden = () => {
      if (document.visibilityState === 'hidden') reset();
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('visibilitychange', onHidden);
    };
  }, [active, reset]);

  let body: ReactNode = null;
  if (state === 'permission') body = <p>{VOICE_TEXTS.waitingBody}</p>;
  if (state === 'recording') {
    body = (
      <>
        <p className="voice-recording">
          <span className="voice-dot" aria-hidden="true" />
          {VOICE_TEXTS.recording(clock(voice.elapsed))}
        </p>
        <button type="button" onClick={voice.stopAndTranscribe}>
          {VOICE_TEXTS.stop}
        </button>
      </>
    );
  }
  if (state === 'ready') {
    body = (
      <>
        <p>{VOICE_TEXTS.readyBody}</p>
        <button type="button" onClick={voice.transcribeLast}>
          {VOICE_TEXTS.transcribeRecording}
        </button>
      </>
    );
  }
  if (state === 'preparing') body = <p>{VOICE_TEXTS.preparing}</p>;
  if (state === 'transcribing') body = <p>{VOICE_TEXTS.transcribing}</p>;
  if (state === 'review') {
    body = (
      <>
        <label className="voice-transcript">
          {VOICE_TEXTS.transcript}
          <textarea
            ref={review}
            rows={4}
            spellCheck
            value={voice.transcript}
            onChange={(event) => voice.setTranscript(event.target.value)}
          />
        </label>
        <p>{VOICE_TEXTS.reviewHint}</p>
        {voice.excess > 0 && <p role="alert">{VOICE_TEXTS.shorten(voice.excess)}</p>}
        <div className="voice-actions">
          <button type="button" disabled={!voice.transcript.trim() || voice.excess > 0} onClick={voice.use}>
            {VOICE_TEXTS.use}
          </button>
          <button type="button" onClick={reset}>
            {VOICE_TEXTS.discard}
          </button>
        </div>
      </>
    );
  }
  if (state === 'error') {
    body = (
      <>
        <p role="alert">{voice.error}</p>
        {voice.hasRecording && (
          <button type="button" onClick={voice.transcribeLast}>
            {VOICE_TEXTS.retry}
          </button>
        )}
      </>
    );
  }
  const privacy =
    state === 'review'
      ? VOICE_TEXTS.privacyReview
      : state === 'transcribing'
        ? VOICE_TEXTS.privacyTranscribing
        : VOICE_TEXTS.privacyIdle;

  return (
    <>
      {active && state !== 'idle' && (
        <div
          ref={panel}
          id="voice-input-panel"
          className="voice-panel"
          role="group"
          aria-label={VOICE_TEXTS.panel}
          tabIndex={-1}
        >
          <header className="voice-heading">
            <h3>{HEADINGS[state]}</h3>
            <button type="button" aria-label={VOICE_TEXTS.discardRecording} onClick={reset}>
              ×
            </button>
          </header>
          {body}
          <p className="voice-privacy">{privacy}</p>
        </div>
      )}
      <button
        type="button"
        className={`voice-button${state === 'recording' ? ' is-recording' : ''}`}
        aria-label={VOICE_TEXTS.record}
        aria-pressed={active}
        title={supported ? VOICE_TEXTS.recordTitle : VOICE_TEXTS.unsupportedTitle}
        disabled={!props.enabled || !supported || active}
        onClick={() => void voice.start()}
      >
        <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true">
          <rect x="9" y="3" width="6" height="11" rx="3" fill="none" stroke="currentColor" strokeWidth="1.6" />
          <path d="M5 11a7 7 0 0 0 14 0M12 18v3" fill="none" stroke="currentColor" strokeWidth="1.6" />
        </svg>
      </button>
    </>
  );
}
