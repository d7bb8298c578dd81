import { describe, expect, it } from 'vitest';
import { FifoSampleBuffer } from './fifo-sample-buffer';
import { Stretch, STRETCH_SAMPLE_RATE, bestOverlapOffset, stretchWindows, weightReference } from './stretch';
import { tone, zeroCrossingFrequency } from '../../../../tests/fixtures/signals';

/** A mono signal as interleaved stereo. */
function stereo(mono: Float32Array): Float32Array {
  const samples = new Float32Array(mono.length * 2);
  for (let i = 0; i < mono.length; i++) samples[i * 2] = samples[i * 2 + 1] = mono[i];
  return samples;
}

/** Stretches `mono` at `tempo`, fed in render blocks; answers the output's left channel. */
function stretchTone(mono: Float32Array, tempo: number): Float32Array {
  const stretch = new Stretch();
  stretch.setTempo(tempo);
  const input = new FifoSampleBuffer();
  const output = new FifoSampleBuffer();
  const source = stereo(mono);
  for (let at = 0; at < mono.length; at += 128) {
    input.append(source.subarray(at * 2), Math.min(128, mono.length - at));
    stretch.process(input, output);
  }
  const left = new Float32Array(output.frameCount);
  for (let i = 0; i < left.length; i++) left[i] = output.samples[output.readIndex + i * 2];
  return left;
}

describe('stretch windows', () => {
  // Frames at 44.1 kHz: 8 ms overlap; sequence and seek window from the tempo, in whole ms.
  const cases: [tempo: number, sequence: number, seek: number, needed: number][] = [
    [1, 4851, 1014, 5865], // 110 ms, 23 ms
    [0.5, 5292, 1058, 6350], // 120 ms, 24 ms
    [1.5, 4410, 970, 7409], // 100 ms, 22 ms
    [2, 3969, 882, 8468], // 90 ms, 20.33 → 20 ms
    [0.1, 5512, 1102, 6614], // clamped to 125 ms and 25 ms
    [8, 2205, 661, 15837], // clamped to 50 ms and 15 ms
  ];
  for (const [tempo, sequence, seek, needed] of cases) {
    it(`at tempo ${tempo}`, () => {
      const windows = stretchWindows(tempo);
      expect(windows).toMatchObject({ overlap: 352, sequence, seek, needed });
      expect(windows.nominalSkip).toBeCloseTo(tempo * (sequence - 352), 9);
    });
  }
});

describe('quick seek', () => {
  const overlap = 352;
  const seek = 1014;
  const period = 2000;
  // The input is a slow cosine whose stretch starting at `target` equals the overlap buffer,
  // centred on the overlap so that the score peaks exactly there.
  function inputMatchingAt(target: number): { input: Float32Array; reference: Float32Array } {
    const input = new Float32Array((seek + overlap) * 2);
    for (let k = 0; k < seek + overlap; k++) {
      input[k * 2] = input[k * 2 + 1] = Math.cos((2 * Math.PI * (k - target - overlap / 2)) / period);
    }
    const reference = new Float32Array(overlap * 2);
    weightReference(input.subarray(target * 2), reference, overlap);
    return { input, reference };
  }

  for (const target of [3, 50, 342, 700, 1013]) {
    it(`finds the best match at offset ${target}, coarse first and then ever finer`, () => {
      const { input, reference } = inputMatchingAt(target);
      expect(bestOverlapOffset(input, 0, reference, overlap, seek)).toBe(target);
    });
  }

  it('answers 0 when no offset scores above zero', () => {
    const { input, reference } = inputMatchingAt(500);
    for (let i = 0; i < reference.length; i++) reference[i] = -Math.abs(reference[i]);
    input.fill(1);
    expect(bestOverlapOffset(input, 0, reference, overlap, seek)).toBe(0);
    expect(bestOverlapOffset(new Float32Array(input.length), 0, reference, overlap, seek)).toBe(0);
  });
});

describe('Stretch', () => {
  const seconds = 20;
  for (const tempo of [0.5, 1, 1.5, 2]) {
    it(`at tempo ${tempo} writes 1/${tempo} of the input's length and keeps a 440 Hz pitch`, () => {
      const frames = seconds * STRETCH_SAMPLE_RATE;
      const output = stretchTone(tone(440, frames, STRETCH_SAMPLE_RATE), tempo);
      expect(output.length / (frames / tempo)).toBeCloseTo(1, 1);
      expect(Math.abs(output.length - frames / tempo)).toBeLessThan(2 * stretchWindows(tempo).needed);
      const frequency = zeroCrossingFrequency(output, STRETCH_SAMPLE_RATE, 0, output.length);
      expect(frequency).toBeGreaterThan(440 * 0.995);
      expect(frequency).toBeLessThan(440 * 1.005);
    });
  }

  it('writes nothing until an overlap and a whole step of input have arrived', () => {
    const { overlap, needed } = stretchWindows(1);
    const stretch = new Stretch();
    const input = new FifoSampleBuffer();
    const output = new FifoSampleBuffer();
    input.append(stereo(tone(440, overlap + needed - 1, STRETCH_SAMPLE_RATE)), overlap + needed - 1);
    stretch.process(input, output);
    expect(output.frameCount).toBe(0);
    input.append(new Float32Array(2), 1);
    stretch.process(input, output);
    expect(output.frameCount).toBe(stretchWindows(1).sequence - overlap);
  });
});
