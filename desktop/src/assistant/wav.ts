// The 16 kHz mono 16-bit WAV the service transcribes, made from decoded
// audio of any rate and channel count, and the checks it must pass (the
// service makes the same checks).
import { VOICE_TEXTS } from './voiceTexts';

export const WAV_RATE = 16000;
export const MAX_SAMPLES = 1920000; // 120 s
export const MAX_WAV_BYTES = 44 + 2 * MAX_SAMPLES;
export const MIN_WAV_BYTES = 3244; // 0.1 s

export class RecordingError extends Error {}

function header(view: DataView, dataBytes: number) {
  const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, WAV_RATE, true);
  view.setUint32(28, 2 * WAV_RATE, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
}

/** Box-averages to 16 kHz and mixes the channels down; then checks the file. */
export function encodeWav(rate: number, channels: ArrayLike<number>[]): Uint8Array<ArrayBuffer> {
  if (!Number.isFinite(rate) || rate <= 0 || channels.length === 0) throw new RecordingError(VOICE_TEXTS.prepareFailed);
  const frames = Math.max(...channels.map((c) => c.length));
  const count = Math.min(MAX_SAMPLES, Math.floor((frames * WAV_RATE) / rate));
  const bytes = new Uint8Array(new ArrayBuffer(44 + 2 * count));
  const view = new DataView(bytes.buffer);
  header(view, 2 * count);
  const ratio = rate / WAV_RATE;
  for (let n = 0; n < count; n++) {
    const a = Math.floor(n * ratio);
    const b = Math.min(frames, Math.max(a + 1, Math.floor((n + 1) * ratio)));
    let sum = 0;
    for (const channel of channels) for (let i = a; i < b; i++) sum += channel[i] ?? 0;
    const v = Math.max(-1, Math.min(1, sum / (b - a) / channels.length));
    view.setInt16(44 + 2 * n, Math.floor((v < 0 ? v * 32768 : v * 32767) + 0.5), true);
  }
  checkWav(bytes);
  return bytes;
}

export function checkWav(bytes: Uint8Array): void {
  if (bytes.length > MAX_WAV_BYTES) throw new RecordingError(VOICE_TEXTS.tooLong);
  if (bytes.length < MIN_WAV_BYTES) throw new RecordingError(VOICE_TEXTS.tooShort);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  const fine =
    text(0) === 'RIFF' &&
    view.getUint32(4, true) === bytes.length - 8 &&
    text(8) === 'WAVE' &&
    text(12) === 'fmt ' &&
    view.getUint32(16, true) === 16 &&
    view.getUint16(20, true) === 1 &&
    view.getUint16(22, true) === 1 &&
    view.getUint32(24, true) === WAV_RATE &&
    view.getUint32(28, true) === 2 * WAV_RATE &&
    view.getUint16(32, true) === 2 &&
    view.getUint16(34, true) === 16 &&
    text(36) === 'data' &&
    view.getUint32(40, true) === bytes.length - 44 &&
    (bytes.length - 44) % 2 === 0;
  if (!fine) throw new RecordingError(VOICE_TEXTS.unreadable);
  let peak = 0;
  for (let at = 44; at + 1 < bytes.length; at += 2) peak = Math.max(peak, Math.abs(view.getInt16(at, true)));
  if (peak < 32) throw new RecordingError(VOICE_TEXTS.silent);
}
