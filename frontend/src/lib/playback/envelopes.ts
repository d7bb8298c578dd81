// The stems' loudness over time, drawn under the chord timeline.
import type { AudioBufferLike } from './audio';

/** Seconds between envelope values. */
export const ENVELOPE_HOP_SEC = 0.01;

/** Below this the stems count as silent and are left unscaled. */
const SILENCE = 1e-6;

export interface StemEnvelopes {
  vocals: Float32Array;
  instrumental: Float32Array;
  /** Seconds per value. */
  hopSec: number;
}

/** The RMS of every hop of `hop` frames over all channels; the last hop may be shorter. */
function rms(buffer: AudioBufferLike, hop: number): Float32Array {
  const frames = buffer.length;
  const values = new Float32Array(Math.ceil(frames / hop));
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  for (let v = 0; v < values.length; v++) {
    const from = v * hop;
    const to = Math.min(frames, from + hop);
    let sum = 0;
    for (const samples of channels) {
      for (let i = from; i < to; i++) sum += samples[i] * samples[i];
    }
    values[v] = Math.sqrt(sum / Math.max(1, (to - from) * channels.length));
  }
  return values;
}

/**
 * Both stems' envelopes at a hop of about 0.01 s (a whole number of frames), scaled together
 * so that the louder stem peaks at 1.
 */
export function stemEnvelopes(vocals: AudioBufferLike, instrumental: AudioBufferLike): StemEnvelopes {
  const hop = Math.max(1, Math.round(ENVELOPE_HOP_SEC * vocals.sampleRate));
  const envelopes = { vocals: rms(vocals, hop), instrumental: rms(instrumental, hop), hopSec: hop / vocals.sampleRate };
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
