// The metronome's click: a short decaying 800 Hz tone with three inharmonic partials.

const CLICK_SECONDS = 0.018;
const CLICK_HZ = 800;
/** Partials as (frequency ratio, amplitude). */
const PARTIALS: readonly (readonly [number, number])[] = [
  [1, 1],
  [1.58, 0.7],
  [2.37, 0.5],
  [3.15, 0.3],
];
const DECAY_PER_SEC = 180;
/** The click's largest magnitude; it is meant to stand out over the stems. */
const CLICK_PEAK = 2;

/** One channel of the click at `sampleRate`, peaking at magnitude 2. */
export function clickSamples(sampleRate: number): Float32Array<ArrayBuffer> {
  const n = Math.round(sampleRate * CLICK_SECONDS);
  const samples = new Float32Array(n);
  const step = CLICK_SECONDS / (n > 1 ? n - 1 : 1);
  let peak = 0;
  for (let g = 0; g < n; g++) {
    const t = g * step;
    let value = 0;
    for (const [ratio, amplitude] of PARTIALS) value += amplitude * Math.sin(2 * Math.PI * ratio * CLICK_HZ * t);
    samples[g] = value * Math.exp(-DECAY_PER_SEC * t);
    peak = Math.max(peak, Math.abs(samples[g]));
  }
  if (peak > 0) for (let g = 0; g < n; g++) samples[g] *= CLICK_PEAK / peak;
  return samples;
}
