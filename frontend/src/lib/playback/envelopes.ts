// The stems' loudness over time, drawn under the chord timeline.
import { nextTask } from './next-task';
import type { StemSamples } from './stem-samples';

/** Seconds between envelope values. */
export const ENVELOPE_HOP_SEC = 0.01;

/** Hops computed between the page's other tasks. */
const HOPS_AT_ONCE = 500;

/** Below this the stems count as silent and are left unscaled. */
const SILENCE = 1e-6;

export interface StemEnvelopes {
  vocals: Float32Array;
  instrumental: Float32Array;
  /** Seconds per value. */
  hopSec: number;
}

/** The RMS of every hop of `hop` frames over all channels, in −1..1; the last hop may be shorter. */
async function rms({ data, channels, frames }: StemSamples, hop: number): Promise<Float32Array> {
  const values = new Float32Array(Math.ceil(frames / hop));
  for (let v = 0; v < values.length; v++) {
    if (v % HOPS_AT_ONCE === HOPS_AT_ONCE - 1) await nextTask();
    const from = v * hop * channels;
    const to = Math.min(frames, (v + 1) * hop) * channels;
    let sum = 0;
    for (let i = from; i < to; i++) sum += data[i] * data[i];
    values[v] = Math.sqrt(sum / Math.max(1, to - from)) / 32768;
  }
  return values;
}

/**
 * Both stems' envelopes at a hop of about 0.01 s (a whole number of frames), scaled together
 * so that the louder stem peaks at 1.
 */
export async function stemEnvelopes(vocals: StemSamples, instrumental: StemSamples): Promise<StemEnvelopes> {
  const hop = Math.max(1, Math.round(ENVELOPE_HOP_SEC * vocals.sampleRate));
  const envelopes = { vocals: await rms(vocals, hop), instrumental: await rms(instrumental, hop), hopSec: hop / vocals.sampleRate };
  let peak = 0;
  for (const values of [envelopes.vocals, envelopes.instrumental]) {
    for (const value of values) peak = Math.max(peak, value);
  }
  if (peak > SILENCE) {
    for (const values of [envelopes.vocals, envelopes.instrumental]) {
      for (let i = 0; i < values.length; i++) values[i] /= peak;
    }
  }
  return envelopes;
}
