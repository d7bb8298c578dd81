// Signals and measurements for the time-stretch tests, in Node and in the browser.

/** A sine of `frequency` Hz, `frames` samples long, at amplitude 0.5. */
export function tone(frequency: number, frames: number, sampleRate: number): Float32Array<ArrayBuffer> {
  const samples = new Float32Array(frames);
  for (let i = 0; i < frames; i++) samples[i] = 0.5 * Math.sin((2 * Math.PI * frequency * i) / sampleRate);
  return samples;
}

/**
 * The frequency of a tone measured from its rising zero crossings between `from` and `to`
 * (sample indices), each placed between its two samples by linear interpolation; NaN when
 * fewer than two crossings are found.
 */
export function zeroCrossingFrequency(
  samples: ArrayLike<number>,
  sampleRate: number,
  from = 0,
  to = samples.length,
): number {
  let first = -1;
  let last = -1;
  let crossings = 0;
  for (let i = Math.max(1, from); i < to; i++) {
    const before = samples[i - 1];
    const after = samples[i];
    if (before < 0 && after >= 0) {
      const at = i - 1 + before / (before - after);
      if (first < 0) first = at;
      last = at;
      crossings++;
    }
  }
  return crossings < 2 ? Number.NaN : ((crossings - 1) * sampleRate) / (last - first);
}
