// The recorder behind the chat's microphone button: capture with the
// platform's recorder, decode, encode the 16 kHz WAV, send it to the
// service's recognizer, and hold the transcript for review. Every step
// checks the generation it started in, so a reset or a new start makes all
// older work inert.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ServiceRequest } from '../lib';
import { MAX_DRAFT } from './sendChat';
import { VOICE_TEXTS } from './voiceTexts';
import { encodeWav } from './wav';

export type VoiceState =
  'idle' | 'permission' | 'recording' | 'ready' | 'preparing' | 'transcribing' | 'review' | 'error';

const LIMIT_MS = 120000;
const MAX_CAPTURE_BYTES = 8000000;
const UPLOAD_TIMEOUT_MS = 85000;
const FORMATS = ['audio/webm;codecs=opus', 'audio/mp4;codecs=mp4a.40.2', 'audio/mp4'];

export function voiceSupported(): boolean {
  return (
    typeof navigator !== 'undefined' &&
    Boolean(navigator.mediaDevices?.getUserMedia) &&
    typeof MediaRecorder !== 'undefined' &&
    typeof AudioContext !== 'undefined'
  );
}

export interface VoiceInputs {
  enabled: boolean;
  owner: string;
  draft: string;
  request: ServiceRequest;
  onUse: (text: string) => void;
}

function startFailure(error: unknown): string {
  const name = error instanceof DOMException ? error.name : '';
  if (name === 'NotAllowedError' || name === 'SecurityError') return VOICE_TEXTS.permissionOff;
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return VOICE_TEXTS.noMicrophone;
  return VOICE_TEXTS.micFailed;
}

export function useVoiceInput({ enabled, owner, draft, request, onUse }: VoiceInputs) {
  const [state, setState] = useState<VoiceState>('idle');
  const [transcript, setTranscript] = useState('');
  const [error, setError] = useState('');
  const [elapsed, setElapsed] = useState(0);
  const [hasRecording, setHasRecording] = useState(false);
  const generation = useRef(0);
  const capture = useRef<{
    stream: MediaStream;
    recorder: MediaRecorder | null;
    slices: Blob[];
    bytes: number;
    started: number;
    discard: boolean;
    submit: boolean;
    timer: number;
  } | null>(null);
  const lastRecording = useRef<Blob | null>(null);
  const inFlight = useRef(false);
  const abort = useRef<AbortController | null>(null);

  const stopCapture = () => {
    const c = capture.current;
    if (!c) return;
    c.discard = true;
    window.clearTimeout(c.timer);
    if (c.recorder && c.recorder.state !== 'inactive') c.recorder.stop();
    c.stream.getTracks().forEach((track) => track.stop());
    capture.current = null;
  };

  const reset = useCallback(() => {
    generation.current += 1;
    inFlight.current = false;
    stopCapture();
    abort.current?.abort();
    abort.current = null;
    lastRecording.current = null;
    setHasRecording(false);
    setTranscript('');
    setError('');
    setElapsed(0);
    setState('idle');
  }, []);

  const fail = (message: string) => {
    setError(message);
    setState('error');
  };

  const transcribe = useCallback(
    async (clip: Blob) => {
      if (inFlight.current) return;
      inFlight.current = true;
      const mine = generation.current;
      setError('');
      setState('preparing');
      let context: AudioContext | null = null;
      try {
        context = new AudioContext();
        const audio = await context.decodeAudioData(await clip.arrayBuffer());
        if (generation.current !== mine) return;
        const channels = Array.from({ length: audio.numberOfChannels }, (_, i) => audio.getChannelData(i));
        const wav = encodeWav(audio.sampleRate, channels);
        void context.close();
        context = null;
        setState('transcribing');
        const form = new FormData();
        form.append('audio', new Blob([wav], { type: 'audio/wav' }), 'voice.wav');
        const controller = new AbortController();
        abort.current = controller;
        const timer = window.setTimeout(() => controller.abort(), UPLOAD_TIMEOUT_MS);
        let answer: Response;
        try {
          answer = await request('/api/assistant/transcribe', {
            method: 'POST',
            body: form,
            signal: controller.signal,
          });
        } finally {
          window.clearTimeout(timer);
        }
        const body = (await answer.json().catch(() => ({}))) as { text?: unknown; error?: unknown };
        if (generation.current !== mine) return;
        if (!answer.ok)
          throw new Error(typeof body.error === 'string' && body.error ? body.error : VOICE_TEXTS.serviceFailed);
        if (typeof body.text !== 'string' || !body.text.trim()) throw new Error(VOICE_TEXTS.noSpeech);
        setTranscript(body.text.trim());
        lastRecording.current = null;
        setHasRecording(false);
        setState('review');
      } catch (failure) {
        if (generation.current !== mine) return;
        const aborted = failure instanceof DOMException && failure.name === 'AbortError';
        fail(aborted ? VOICE_TEXTS.transcriptionInterrupted : (failure as Error)?.message || VOICE_TEXTS.serviceFailed);
      } finally {
        if (context) void context.close();
        if (generation.current === mine) inFlight.current = false;
      }
    },
    [request],
  );

  const start = useCallback(async () => {
    if (!enabled || state !== 'idle') return;
    generation.current += 1;
    const mine = generation.current;
    setState('permission');
    setError('');
    let stream: MediaStream | null = null;
    try {
      stream = await navigator.mediaDevices.getUserMedia({
        audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true },
      });
      if (generation.current !== mine) {
        stream.getTracks().forEach((track) => track.stop());
        return;
      }
      const format = FORMATS.find((f) => MediaRecorder.isTypeSupported(f));
      const recorder = new MediaRecorder(stream, {
        ...(format ? { mimeType: format } : {}),
        audioBitsPerSecond: 64000,
      });
      const c = {
        stream,
        recorder,
        slices: [] as Blob[],
        bytes: 0,
        started: Date.now(),
        discard: false,
        submit: false,
        timer: 0,
      };
      capture.current = c;
      c.timer = window.setTimeout(() => {
        if (capture.current === c) {
          c.submit = false;
          recorder.stop();
          setState('preparing');
        }
      }, LIMIT_MS);
      recorder.ondataavailable = (event) => {
        if (!event.data.size || c.discard) return;
        c.bytes += event.data.size;
        if (c.bytes > MAX_CAPTURE_BYTES) {
          stopCapture();
          fail(VOICE_TEXTS.tooLarge);
          return;
        }
        c.slices.push(event.data);
      };
      recorder.onstop = () => {
        window.clearTimeout(c.timer);
        c.stream.getTracks().forEach((track) => track.stop());
        if (capture.current === c) capture.current = null;
        if (c.discard || generation.current !== mine) return;
        const clip = new Blob(c.slices, { type: recorder.mimeType || format || 'audio/mp4' });
        lastRecording.current = clip;
        setHasRecording(true);
        if (clip.size === 0) {
          fail(VOICE_TEXTS.empty);
          return;
        }
        if (c.submit) void transcribe(clip);
        else setState('ready');
      };
      recorder.onerror = () => {
        if (generation.current !== mine) return;
        stopCapture();
        fail(VOICE_TEXTS.interruptedRecording);
      };
      recorder.start(250);
      setElapsed(0);
      setState('recording');
    } catch (failure) {
      stream?.getTracks().forEach((track) => track.stop());
      if (generation.current !== mine) return;
      stopCapture();
      fail(startFailure(failure));
    }
  }, [enabled, state, transcribe]);

  const stopAndTranscribe = useCallback(() => {
    const c = capture.current;
    if (!c?.recorder) return;
    c.submit = true;
    window.clearTimeout(c.timer);
    c.recorder.stop();
    setState('preparing');
  }, []);

  useEffect(() => {
    if (state !== 'recording') return;
    const tick = window.setInterval(() => {
      const c = capture.current;
      if (c) setElapsed(Math.min(120, Math.floor((Date.now() - c.started) / 1000)));
    }, 200);
    return () => window.clearInterval(tick);
  }, [state]);

  // A change of who may record, or of the user, starts afresh.
  useEffect(() => reset, [enabled, owner, reset]);

  const combined = [draft.trim(), transcript.trim()].filter(Boolean).join(' ');
  const excess = Math.max(0, combined.length - MAX_DRAFT);
  const use = useCallback(() => {
    if (!transcript.trim() || excess > 0) return;
    onUse(transcript.trim());
    reset();
  }, [transcript, excess, onUse, reset]);

  return {
    state,
    active: state !== 'idle',
    transcript,
    setTranscript,
    error,
    elapsed,
    hasRecording,
    excess,
    start,
    stopAndTranscribe,
    transcribeLast: () => lastRecording.current && void transcribe(lastRecording.current),
    use,
    reset,
  };
}
