import { describe, expect, it } from 'vitest';
import { encodeWav, RecordingError } from './wav';
import { VOICE_TEXTS } from './voiceTexts';

const tone = (frames: number, value = 0.5) => Float32Array.from({ length: frames }, (_, i) => (i % 2 ? value : -value));

describe('the WAV encoder', () => {
  it('turns 10 s of 48 kHz stereo into 160000 samples, each the mean of three frames of both channels', () => {
    const left = Float32Array.from({ length: 480000 }, (_, i) => (i % 3) / 4);
    const right = Float32Array.from({ length: 480000 }, () => 0.5);
    const wav = encodeWav(48000, [left, right]);
    expect(wav.length).toBe(320044);
    const view = new DataView(wav.buffer);
    // (0 + .25 + .5) / 3 = .25 on the left, .5 on the right: .375.
    expect(view.getInt16(44, true)).toBe(Math.floor(0.375 * 32767 + 0.5));
  });

  it('refuses 0.08 s of 44.1 kHz audio as too short, after making 1280 samples', () => {
    expect(() => encodeWav(44100, [tone(3528)])).toThrow(VOICE_TEXTS.tooShort);
  });

  it('cuts decoded audio longer than two minutes to 1920000 samples', () => {
    expect(encodeWav(16000, [tone(16000 * 121)]).length).toBe(3840044);
  });

  it('writes −1 as −32768 and +1 as 32767, and refuses silence', () => {
    const wav = encodeWav(16000, [Float32Array.from({ length: 16000 }, (_, i) => (i === 0 ? -1 : i === 1 ? 1 : 0))]);
    const view = new DataView(wav.buffer);
    expect([view.getInt16(44, true), view.getInt16(46, true)]).toEqual([-32768, 32767]);
    expect(() => encodeWav(16000, [new Float32Array(16000)])).toThrow(VOICE_TEXTS.silent);
    expect(() => encodeWav(0, [tone(100)])).toThrow(RecordingError);
  });
});
