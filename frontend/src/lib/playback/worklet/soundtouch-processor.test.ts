import { beforeAll, describe, expect, it, vi } from 'vitest';
import { SOUNDTOUCH_PROCESSOR } from './processor-name';
import { stretchWindows } from './stretch';
import { tone, zeroCrossingFrequency } from '../../../../tests/fixtures/signals';

const BLOCK = 128;
const SAMPLE_RATE = 44_100;

interface Processor {
  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean;
}

const registered = new Map<string, new () => Processor>();

// The audio worklet scope, as far as the processor module uses it.
beforeAll(async () => {
  vi.stubGlobal('AudioWorkletProcessor', class {});
  vi.stubGlobal('registerProcessor', (name: string, processor: new () => Processor) => registered.set(name, processor));
  await import('./soundtouch-processor');
});

interface Settings {
  playbackRate?: number;
  pitchSemitones?: number;
}

/** A processor under its registered name, with its parameters as the page sets them. */
function makeProcessor({ playbackRate = 1, pitchSemitones = 0 }: Settings = {}) {
  const Processor = registered.get(SOUNDTOUCH_PROCESSOR);
  if (!Processor) throw new Error('the processor was not registered');
  const processor = new Processor();
  const parameters = {
    pitch: Float32Array.of(1),
    tempo: Float32Array.of(1),
    rate: Float32Array.of(1),
    pitchSemitones: Float32Array.of(pitchSemitones),
    playbackRate: Float32Array.of(playbackRate),
  };
  return {
    /** One render block of the given input channels; answers the two output channels. */
    block(channels: Float32Array[]): { left: Float32Array; right: Float32Array; alive: boolean } {
      const left = new Float32Array(BLOCK).fill(7);
      const right = new Float32Array(BLOCK).fill(7);
      const alive = processor.process([channels], [[left, right]], parameters);
      return { left, right, alive };
    },
  };
}

/** Plays `channels` through a processor block by block; answers the joined output channels. */
function render(settings: Settings, channels: Float32Array[]): { left: Float32Array; right: Float32Array } {
  const processor = makeProcessor(settings);
  const frames = channels[0].length;
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  for (let at = 0; at + BLOCK <= frames; at += BLOCK) {
    const out = processor.block(channels.map((channel) => channel.subarray(at, at + BLOCK)));
    left.set(out.left, at);
    right.set(out.right, at);
  }
  return { left, right };
}

describe('SoundTouchProcessor', () => {
  // What the source plays (a stem played at `playbackRate` shifts its 440 Hz by that factor)
  // and what comes out: the speed's shift undone and the transposition applied.
  const cases: [playbackRate: number, pitchSemitones: number, heard: number, expected: number][] = [
    [1, 0, 440, 440],
    [0.5, 0, 220, 440],
    [1.5, 0, 660, 440],
    [1, 12, 440, 880],
    [1, -12, 440, 220],
    [0.75, 3, 330, 440 * Math.pow(2, 3 / 12)],
  ];
  for (const [playbackRate, pitchSemitones, heard, expected] of cases) {
    it(`turns ${heard} Hz at speed ${playbackRate} and ${pitchSemitones} semitones into ${expected.toFixed(1)} Hz`, () => {
      const source = tone(heard, 4 * SAMPLE_RATE, SAMPLE_RATE);
      const { left } = render({ playbackRate, pitchSemitones }, [source, source]);
      const frequency = zeroCrossingFrequency(left, SAMPLE_RATE, SAMPLE_RATE, left.length);
      expect(frequency / expected).toBeCloseTo(1, 2);
    });
  }

  it('plays a mono input on both output channels', () => {
    const { left, right } = render({}, [tone(440, SAMPLE_RATE, SAMPLE_RATE)]);
    expect(Math.max(...left)).toBeGreaterThan(0.4);
    expect(right.every((sample, i) => sample === left[i])).toBe(true);
  });

  it('stays silent until an overlap and a whole step of input have arrived', () => {
    const { overlap, needed } = stretchWindows(1);
    const firstSounding = Math.ceil((overlap + needed) / BLOCK) - 1;
    const processor = makeProcessor();
    const source = tone(440, BLOCK, SAMPLE_RATE);
    for (let block = 0; block < firstSounding; block++) {
      const { left, right } = processor.block([source, source]);
      expect([...left, ...right].every((sample) => sample === 0)).toBe(true);
    }
    expect(Math.max(...processor.block([source, source]).left)).toBeGreaterThan(0.1);
  });

  for (const bad of [Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY]) {
    it(`writes 0 where the output would hold ${bad}`, () => {
      const source = tone(440, SAMPLE_RATE, SAMPLE_RATE);
      source.fill(bad, SAMPLE_RATE / 4, SAMPLE_RATE / 2);
      const { left, right } = render({}, [source, source]);
      const samples = [...left, ...right];
      expect(samples.every(Number.isFinite)).toBe(true);
      expect(samples.filter((sample) => sample !== 0).length).toBeGreaterThan(BLOCK);
    });
  }

  it('ends once its input has had channels and has none any more', () => {
    const silent = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
    // Input channels per block, and whether the processor asks to be kept alive after it.
    const sequences: [inputs: Float32Array[][], alive: boolean[]][] = [
      [[[], [], silent, silent, []], [true, true, true, true, false]],
      [[silent, []], [true, false]],
      [[[silent[0]], []], [true, false]],
    ];
    for (const [inputs, alive] of sequences) {
      const processor = makeProcessor();
      expect(inputs.map((channels) => processor.block(channels).alive)).toEqual(alive);
    }
  });
});
