import { CHANNELS, type FifoSampleBuffer } from './fifo-sample-buffer';

/** The rate every window length is measured at, whatever the audio context runs at. */
export const STRETCH_SAMPLE_RATE = 44_100;
const OVERLAP_MS = 8;

/**
 * Offsets tried by the quick seek, one pass per row: a coarse sweep of the window, then ever
 * finer steps around the best offset found so far.
 */
const SCAN_OFFSETS: readonly (readonly number[])[] = [
  [
    124, 186, 248, 310, 372, 434, 496, 558, 620, 682, 744, 806, 868, 930, 992, 1054, 1116, 1178, 1240,
    1302, 1364, 1426, 1488,
  ],
  [-100, -75, -50, -25, 25, 50, 75, 100],
  [-20, -15, -10, -5, 5, 10, 15, 20],
  [-4, -3, -2, -1, 1, 2, 3, 4],
];

/** Window lengths of the stretch at one tempo, in frames at 44.1 kHz. */
export interface StretchWindows {
  overlap: number;
  sequence: number;
  seek: number;
  /** Input frames advanced per step, with its fraction. */
  nominalSkip: number;
  /** Input frames that must be waiting before a step runs. */
  needed: number;
}

function framesOf(ms: number): number {
  return Math.floor((STRETCH_SAMPLE_RATE * ms) / 1000);
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** The overlap, 8 ms: at least 16 frames and a multiple of 8. */
function overlapFrames(): number {
  const frames = Math.max(16, framesOf(OVERLAP_MS));
  return frames - (frames % 8);
}

/**
 * The windows at tempo `tempo`, written into `into`: the sequence runs from 125 ms at tempo 0.25
 * down to 50 ms at tempo 4 and the seek window from 25 ms to 15 ms along the same tempos, each
 * clamped and taken to the nearest millisecond.
 */
export function stretchWindows(tempo: number, into: StretchWindows = emptyWindows()): StretchWindows {
  into.overlap = overlapFrames();
  into.sequence = framesOf(Math.round(clamp(130 - 20 * tempo, 50, 125)));
  into.seek = framesOf(Math.round(clamp((77 - 8 * tempo) / 3, 15, 25)));
  into.nominalSkip = tempo * (into.sequence - into.overlap);
  into.needed = Math.max(Math.round(into.nominalSkip) + into.overlap, into.sequence) + into.seek;
  return into;
}

function emptyWindows(): StretchWindows {
  return { overlap: 0, sequence: 0, seek: 0, nominalSkip: 0, needed: 0 };
}

/**
 * Changes the tempo without changing the pitch by overlap-add (WSOLA): sequences of the input
 * are laid end to end, each cross-faded into the tail of the previous one at the offset within
 * the seek window where the two match best, and the input advances by tempo times what was
 * written.
 */
export class Stretch {
  private readonly windows = stretchWindows(1);
  private readonly overlapBuffer: Float32Array;
  private readonly reference: Float32Array;
  private primed = false;
  private skipFraction = 0;

  constructor() {
    this.overlapBuffer = new Float32Array(this.windows.overlap * CHANNELS);
    this.reference = new Float32Array(this.windows.overlap * CHANNELS);
  }

  setTempo(tempo: number): void {
    stretchWindows(tempo, this.windows);
  }

  /** Runs every step the waiting input allows, appending the result to `output`. */
  process(input: FifoSampleBuffer, output: FifoSampleBuffer): void {
    const { overlap, sequence } = this.windows;
    // The first overlap of input becomes the tail the first sequence fades in from.
    if (!this.primed) {
      if (input.frameCount < overlap) return;
      input.take(this.overlapBuffer, overlap);
      this.primed = true;
    }
    const middle = Math.max(0, sequence - 2 * overlap);
    while (input.frameCount >= this.windows.needed) {
      const src = input.samples;
      const base = input.readIndex;
      weightReference(this.overlapBuffer, this.reference, overlap);
      const offset = bestOverlapOffset(src, base, this.reference, overlap, this.windows.seek);
      const start = base + offset * CHANNELS;

      const at = output.prepareAppend(overlap + middle);
      const dest = output.samples;
      const mid = this.overlapBuffer;
      for (let i = 0; i < overlap * CHANNELS; i += CHANNELS) {
        const rising = i / CHANNELS / overlap;
        dest[at + i] = src[start + i] * rising + mid[i] * (1 - rising);
        dest[at + i + 1] = src[start + i + 1] * rising + mid[i + 1] * (1 - rising);
      }
      const middleFrom = start + overlap * CHANNELS;
      const middleTo = at + overlap * CHANNELS;
      for (let i = 0; i < middle * CHANNELS; i++) dest[middleTo + i] = src[middleFrom + i];
      output.commitAppend(overlap + middle);

      const tail = start + (sequence - overlap) * CHANNELS;
      for (let i = 0; i < overlap * CHANNELS; i++) mid[i] = src[tail + i];

      this.skipFraction += this.windows.nominalSkip;
      const skip = Math.floor(this.skipFraction);
      this.skipFraction -= skip;
      input.consume(skip);
    }
  }
}

/**
 * The reference the quick seek compares against: the overlap buffer weighted by i × (overlap − i)
 * for frame i, so that the middle of the overlap counts most.
 */
export function weightReference(overlapBuffer: Float32Array, reference: Float32Array, overlap: number): void {
  for (let i = 0; i < overlap; i++) {
    const weight = i * (overlap - i);
    reference[i * CHANNELS] = overlapBuffer[i * CHANNELS] * weight;
    reference[i * CHANNELS + 1] = overlapBuffer[i * CHANNELS + 1] * weight;
  }
}

/**
 * The offset, in frames from sample index `base` of `input`, within the first `seek` frames
 * where the input best matches `reference`, found by a quick seek instead of trying every
 * offset. The score of an offset is the correlation of the input there with the reference over
 * the overlap's frames after the first; 0 when no offset tried scores above zero.
 */
export function bestOverlapOffset(
  input: Float32Array,
  base: number,
  reference: Float32Array,
  overlap: number,
  seek: number,
): number {
  let bestScore = Number.MIN_VALUE;
  let bestOffset = 0;
  let centre = 0;
  for (let p = 0; p < SCAN_OFFSETS.length; p++) {
    const pass = SCAN_OFFSETS[p];
    for (let j = 0; j < pass.length; j++) {
      const candidate = centre + pass[j];
      if (candidate >= seek) break;
      if (candidate < 0) continue;
      const from = base + candidate * CHANNELS;
      let score = 0;
      for (let i = CHANNELS; i < overlap * CHANNELS; i++) score += input[from + i] * reference[i];
      if (score > bestScore) {
        bestScore = score;
        bestOffset = candidate;
      }
    }
    centre = bestOffset;
  }
  return bestOffset;
}
