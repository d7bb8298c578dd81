// Playing a stem's 16-bit samples from a position, at a rate, into render blocks: what the
// stem player processor does on the audio thread, kept free of the worklet's globals.

/** The samples as the page hands them over: interleaved 16-bit frames at `sampleRate`. */
export interface PlayerSamples {
  data: Int16Array;
  channels: number;
  frames: number;
  sampleRate: number;
}

/** What one render block did: still playing, reached the end in this block, or idle. */
export type BlockResult = 'playing' | 'ended' | 'idle';

const SCALE = 1 / 32768;

export class StemPlayer {
  private samples: PlayerSamples | null = null;
  /** The play under way: its start on the context's frame clock and the stem frame it is at. */
  private startFrame = 0;
  private position = 0;
  private playing = false;

  setSamples(samples: PlayerSamples | null): void {
    this.samples = samples;
    this.playing = false;
  }

  /** Plays from `offsetSec` into the stem once the context's clock reaches frame `startFrame`. */
  start(startFrame: number, offsetSec: number): void {
    if (!this.samples) return;
    this.startFrame = startFrame;
    this.position = Math.max(0, offsetSec * this.samples.sampleRate);
    this.playing = true;
  }

  stop(): void {
    this.playing = false;
  }

  /**
   * Writes the block that starts at context frame `blockFrame` into `left` and `right`,
   * stepping `rate` × (stem rate ÷ context rate) stem frames per output frame, between
   * neighbouring samples by straight lines. Silence before the start and after the end.
   */
  render(left: Float32Array, right: Float32Array, blockFrame: number, rate: number, contextRate: number): BlockResult {
    left.fill(0);
    right.fill(0);
    const samples = this.samples;
    if (!samples || !this.playing) return 'idle';
    const { data, channels, frames } = samples;
    const step = (rate * samples.sampleRate) / contextRate;
    const second = channels > 1 ? 1 : 0;
    let i = Math.max(0, Math.min(left.length, this.startFrame - blockFrame));
    let position = this.position;
    for (; i < left.length; i++) {
      if (position >= frames - 1) {
        if (position >= frames) break;
        // The last frame has no neighbour to lean towards.
        const at = (frames - 1) * channels;
        left[i] = data[at] * SCALE;
        right[i] = data[at + second] * SCALE;
      } else {
        const whole = Math.floor(position);
        const fraction = position - whole;
        const at = whole * channels;
        const next = at + channels;
        left[i] = (data[at] + (data[next] - data[at]) * fraction) * SCALE;
        right[i] = (data[at + second] + (data[next + second] - data[at + second]) * fraction) * SCALE;
      }
      position += step;
    }
    this.position = position;
    if (position >= frames) {
      this.playing = false;
      return 'ended';
    }
    return 'playing';
  }
}
