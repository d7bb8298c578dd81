// A stem's audio as the page keeps it: 16-bit samples, channels interleaved, at the file's
// own rate. The stems are 16-bit FLAC, so this loses nothing and takes half the room of floats.

export interface StemSamples {
  /** Frame f of channel c at [f * channels + c]. */
  data: Int16Array<ArrayBuffer>;
  channels: number;
  frames: number;
  sampleRate: number;
}

/** Fills a stem's samples in order, into room made once for `expectedFrames`. */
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

  /** Adds `frames` frames, which `fill` writes into `data` from sample `at`. */
  append(frames: number, fill: (data: Int16Array, at: number) => void): void {
    const needed = (this.frames + frames) * this.channels;
    if (needed > this.data.length) {
      // Only when the stream did not give its length: grow by half again.
      const grown = new Int16Array(Math.max(needed, Math.ceil(this.data.length * 1.5)));
      grown.set(this.data);
      this.data = grown;
    }
    fill(this.data, this.frames * this.channels);
    this.frames += frames;
  }

  finish(): StemSamples {
    const data = this.data.length === this.frames * this.channels ? this.data : this.data.slice(0, this.frames * this.channels);
    return { data, channels: this.channels, frames: this.frames, sampleRate: this.sampleRate };
  }
}
