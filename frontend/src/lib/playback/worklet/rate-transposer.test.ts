import { describe, expect, it } from 'vitest';
import { FifoSampleBuffer } from './fifo-sample-buffer';
import { RateTransposer } from './rate-transposer';

/** `count` frames of a ramp 1, 2, 3 … on the left and its negative on the right. */
function ramp(count: number): Float32Array {
  const samples = new Float32Array(count * 2);
  for (let i = 0; i < count; i++) {
    samples[i * 2] = i + 1;
    samples[i * 2 + 1] = -(i + 1);
  }
  return samples;
}

/** Transposes `source` fed in blocks of `block` frames; answers the output's left channel. */
function transpose(source: Float32Array, rate: number, block: number): number[] {
  const transposer = new RateTransposer();
  transposer.setRate(rate);
  const input = new FifoSampleBuffer();
  const output = new FifoSampleBuffer();
  const frames = source.length / 2;
  for (let at = 0; at < frames; at += block) {
    const count = Math.min(block, frames - at);
    input.append(source.subarray(at * 2), count);
    transposer.process(input, output);
    expect(input.frameCount).toBe(0);
  }
  const left: number[] = [];
  const right: number[] = [];
  for (let i = 0; i < output.frameCount; i++) {
    left.push(output.samples[output.readIndex + i * 2]);
    right.push(0 - output.samples[output.readIndex + i * 2 + 1]);
  }
  expect(right).toEqual(left);
  return left;
}

describe('RateTransposer', () => {
  it('passes frames through at rate 1, one frame late', () => {
    expect(transpose(ramp(5), 1, 5)).toEqual([0, 1, 2, 3, 4, 5]);
  });

  // The ramp continues the silence before it (its frame −1 is 0), so the interpolated output
  // frame j lies exactly at j × rate, whatever the blocks the stream arrives in. An output frame
  // falling exactly on the last input frame of a block waits for the next block.
  const rates = [2, 0.5, 1.5, 0.75, 3, 1.0594630943592953];
  for (const rate of rates) {
    it(`reads the stream at ${rate} frames per output frame, across block boundaries`, () => {
      const frames = 1000;
      const whole = transpose(ramp(frames), rate, frames);
      expect(whole.length).toBeGreaterThanOrEqual(Math.floor(frames / rate));
      expect(whole.length).toBeLessThanOrEqual(Math.ceil(frames / rate) + 1);
      const worst = Math.max(...whole.map((value, j) => Math.abs(value - j * rate)));
      expect(worst).toBeLessThan(1e-3);
      for (const block of [1, 7, 128]) {
        const blocked = transpose(ramp(frames), rate, block);
        expect(blocked.length).toBeGreaterThanOrEqual(whole.length - 1);
        expect(blocked).toEqual(whole.slice(0, blocked.length));
      }
    });
  }
});
