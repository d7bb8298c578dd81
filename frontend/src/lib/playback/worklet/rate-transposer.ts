import { CHANNELS, type FifoSampleBuffer } from './fifo-sample-buffer';

/**
 * Changes pitch and duration together by the rate factor (2 plays an octave higher in half the
 * frames) with linear interpolation between neighbouring frames. The fractional read position
 * and the last frame of the previous call carry over, so a stream cut into blocks gives the
 * same frames as the whole stream at once.
 */
export class RateTransposer {
  private rate = 1;
  private slopeCount = 0;
  private previousLeft = 0;
  private previousRight = 0;

  setRate(rate: number): void {
    this.rate = rate;
  }

  /** Transposes every frame of `input` onto the end of `output`. */
  process(input: FifoSampleBuffer, output: FifoSampleBuffer): void {
    const count = input.frameCount;
    if (count === 0) return;
    const rate = this.rate;
    const src = input.samples;
    const first = input.readIndex;
    // Each output frame lies at most `rate` frames after the previous one.
    const at = output.prepareAppend(Math.ceil(count / rate) + 2);
    const dest = output.samples;
    let written = 0;
    let slope = this.slopeCount;

    // Between the last frame of the previous call and the first one of this call.
    while (slope < 1) {
      const d = at + written * CHANNELS;
      dest[d] = (1 - slope) * this.previousLeft + slope * src[first];
      dest[d + 1] = (1 - slope) * this.previousRight + slope * src[first + 1];
      written++;
      slope += rate;
    }
    slope -= 1;

    if (count > 1) {
      let used = 0;
      outer: for (;;) {
        while (slope > 1) {
          slope -= 1;
          used++;
          if (used >= count - 1) break outer;
        }
        const s = first + used * CHANNELS;
        const d = at + written * CHANNELS;
        dest[d] = (1 - slope) * src[s] + slope * src[s + 2];
        dest[d + 1] = (1 - slope) * src[s + 1] + slope * src[s + 3];
        written++;
        slope += rate;
      }
    }

    const last = first + (count - 1) * CHANNELS;
    this.previousLeft = src[last];
    this.previousRight = src[last + 1];
    this.slopeCount = slope;
    output.commitAppend(written);
    input.consume(count);
  }
}
