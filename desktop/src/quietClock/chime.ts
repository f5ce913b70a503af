// The timer's soft chime: two sine tones, 660 Hz and 880 Hz 0.3 s later.
export class Chime {
  private context: AudioContext | null = null;

  /** Made and resumed by the start press, which lets the page play sound. */
  prepare(): void {
    try {
      this.context ??= new AudioContext();
      void this.context.resume().catch(() => {});
    } catch {
      // No audio output: the timer still runs, silently.
    }
  }

  play(): void {
    const context = this.context;
    if (!context || context.state !== 'running') return;
    for (const [frequency, delay] of [
      [660, 0],
      [880, 0.3],
    ] as const) {
      const start = context.currentTime + delay;
      const oscillator = context.createOscillator();
      const gain = context.createGain();
      oscillator.type = 'sine';
      oscillator.frequency.value = frequency;
      gain.gain.setValueAtTime(0, start);
      gain.gain.linearRampToValueAtTime(0.12, start + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.001, start + 0.35);
      oscillator.connect(gain).connect(context.destination);
      oscillator.start(start);
      oscillator.stop(start + 0.4);
    }
  }

  close(): void {
    void this.context?.close().catch(() => {});
    this.context = null;
  }
}
