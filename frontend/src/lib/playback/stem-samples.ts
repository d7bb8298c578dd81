// A stem's audio as the page keeps it: 16-bit samples, channels interleaved, at the file's
// own rate. The stems are 16-bit FLAC, so this loses nothing and takes half the room of floats.
import type { AudioBufferLike } from './audio';

export interface StemSamples {
  /** Frame f of channel c at [f * channels + c]. */
  data: Int16Array<ArrayBuffer>;
  channels: number;
  frames: number;
  sampleRate: number;
}

/** The 16-bit value of a decoded sample in −1..1. */
function toInt16(value: number): number {
  const scaled = Math.round(value * 32768);
  return scaled > 32767 ? 32767 : scaled < -32768 ? -32768 : scaled;
}

/** Fills a stem's samples from decoded pieces, in order, into room made once for `expectedFrames`. */
export class StemSamplesWriter {
  private data: Int16Array<ArrayBuffer>;
  private frames = 0;

  constructor(
    private readonly channels: number,
    private readonly sampleRate: number,
    expectedFrames: number,
  ) {
    this.data = new Int16Array(Math.max(1, expectedFrames) * channels);
  }

  append(piece: AudioBufferLike): void {
    const { channels } = this;
    const needed = (this.frames + piece.length) * channels;
    if (needed > this.data.length) {
      // Only when the stream did not give its length: grow by half again.
      const grown = new Int16Array(Math.max(needed, Math.ceil(this.data.length * 1.5)));
      grown.set(this.data);
      this.data = grown;
    }
    for (let c = 0; c < channels; c++) {
      const samples = piece.getChannelData(Math.min(c, piece.numberOfChannels - 1));
      let at = this.frames * channels + c;
      for (let i = 0; i < piece.length; i++, at += channels) this.data[at] = toInt16(samples[i]);
    }
    this.frames += piece.length;
  }

  finish(): StemSamples {
    const data = this.data.length === this.frames * this.channels ? this.data : this.data.slice(0, this.frames * this.channels);
    return { data, channels: this.channels, frames: this.frames, sampleRate: this.sampleRate };
  }
}
