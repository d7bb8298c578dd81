import { describe, expect, it } from 'vitest';
import { INITIAL_STORE_FRAMES } from './fifo-sample-buffer';
import { SoundTouch } from './soundtouch';
import { STRETCH_SAMPLE_RATE } from './stretch';
import { tone, zeroCrossingFrequency } from '../../../../tests/fixtures/signals';

const SAMPLE_RATE = STRETCH_SAMPLE_RATE;

/** Runs `mono` through `pipe` in render blocks, draining its output after each; answers the left channel. */
function run(pipe: SoundTouch, mono: Float32Array): Float32Array {
  const block = new Float32Array(256);
  const drained = new Float32Array(32_768 * 2);
  const left: number[] = [];
  for (let at = 0; at < mono.length; at += 128) {
    const count = Math.min(128, mono.length - at);
    for (let i = 0; i < count; i++) block[i * 2] = block[i * 2 + 1] = mono[at + i];
    pipe.input.append(block, count);
    pipe.process();
    const taken = pipe.output.take(drained, drained.length / 2);
    for (let i = 0; i < taken; i++) left.push(drained[i * 2]);
  }
  return Float32Array.from(left);
}

describe('SoundTouch pipe', () => {
  // The requested settings, then the tempo of the stretch, the rate of the transposer and
  // whether the stretch runs first.
  const settings: [rate: number, tempo: number, pitch: number, stretchTempo: number, rate: number, first: boolean][] = [
    [1, 1, 1, 1, 1, false],
    [1, 1, 2, 0.5, 2, true], // a stem at half speed: the source's octave drop is undone
    [1, 1, 0.5, 2, 0.5, false],
    [1.5, 1, 1, 1, 1.5, true],
    [1, 2, 1, 2, 1, false],
    [0.5, 3, 4, 0.75, 2, true],
  ];
  for (const [rate, tempo, pitch, stretchTempo, effectiveRate, stretchFirst] of settings) {
    it(`rate ${rate}, tempo ${tempo}, pitch ${pitch} run the stages at tempo ${stretchTempo} and rate ${effectiveRate}`, () => {
      const pipe = new SoundTouch();
      pipe.setRate(rate);
      pipe.setTempo(tempo);
      pipe.setPitch(pitch);
      expect(pipe.effectiveTempo).toBeCloseTo(stretchTempo, 12);
      expect(pipe.effectiveRate).toBeCloseTo(effectiveRate, 12);
      expect(pipe.stretchFirst).toBe(stretchFirst);
    });
  }

  // A 440 Hz tone of 6 s through the pipe: the pitch moves by the factor and the length stays,
  // less what is still inside the pipe (under half a second).
  for (const pitch of [2, 0.5, Math.pow(2, 7 / 12), 1, Math.pow(2, -1 / 12)]) {
    it(`shifts a tone by pitch ${pitch.toFixed(4)} and keeps its length`, () => {
      const frames = 6 * SAMPLE_RATE;
      const pipe = new SoundTouch();
      pipe.setPitch(pitch);
      const output = run(pipe, tone(440, frames, SAMPLE_RATE));
      expect(output.length).toBeLessThanOrEqual(frames);
      expect(output.length).toBeGreaterThan(frames - SAMPLE_RATE / 2);
      const frequency = zeroCrossingFrequency(output, SAMPLE_RATE, SAMPLE_RATE / 2, output.length);
      expect(frequency / (440 * pitch)).toBeCloseTo(1, 2);
    });
  }

  // The corners of the speed slider (50 to 150 %) with transpositions of two octaves.
  for (const [speed, semitones] of [[0.5, 24], [0.5, -24], [1.5, 24], [1.5, -24], [1, 0]]) {
    it(`keeps its first stores at speed ${speed} and ${semitones} semitones`, () => {
      const pipe = new SoundTouch();
      pipe.setPitch(Math.pow(2, semitones / 12) / speed);
      run(pipe, tone(440, 3 * SAMPLE_RATE, SAMPLE_RATE));
      expect(pipe.storeFrames).toBe(3 * INITIAL_STORE_FRAMES);
    });
  }
});
