import { describe, expect, it } from 'vitest';
import type { StemSamples } from './stem-samples';
import { averageBeatInterval, clickTimes, countInDurationSec, type TickRate } from './click-times';
import { clickSamples } from './click-sound';
import { stemEnvelopes } from './envelopes';

describe('click times', () => {
  const beats = [0, 0.5, 1.0, 1.5];
  it.each<[TickRate, number[], number[]]>([
    ['quarter', beats, [0, 0.5, 1.0, 1.5]],
    ['half-down', beats, [0, 1.0]],
    ['half-up', beats, [0.5, 1.5]],
    ['eighth', beats, [0, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5]],
    ['eighth', [2], [2]],
    ['half-up', [2], []],
    ['quarter', [], []],
    ['eighth', [], []],
  ])('%s over %j clicks at %j', (tickRate, beatTimes, expected) => {
    expect(clickTimes(beatTimes, tickRate)).toEqual(expected);
  });
});

describe('count-in', () => {
  it.each([
    { name: '120 BPM, one bar', beats: [0, 0.5, 1, 1.5, 2], bars: 1, speed: 1, seconds: 2 },
    { name: 'two bars', beats: [0, 0.5, 1], bars: 2, speed: 1, seconds: 4 },
    { name: 'half speed lasts twice as long', beats: [0, 0.5, 1], bars: 1, speed: 0.5, seconds: 4 },
    { name: 'one and a half speed', beats: [0, 0.5, 1], bars: 1, speed: 1.5, seconds: 4 / 3 },
    { name: 'a single beat: 2 s a bar', beats: [3], bars: 1, speed: 1, seconds: 2 },
    { name: 'no beats: 2 s a bar', beats: [], bars: 3, speed: 1, seconds: 6 },
    { name: 'beats that do not advance: 2 s a bar', beats: [1, 1, 1], bars: 1, speed: 1, seconds: 2 },
    { name: 'switched off', beats: [0, 0.5], bars: 0, speed: 1, seconds: 0 },
  ])('$name lasts $seconds s', ({ beats, bars, speed, seconds }) => {
    expect(countInDurationSec(beats, bars, speed)).toBeCloseTo(seconds, 9);
  });

  it('takes the tempo from the first eight intervals only', () => {
    // Eight intervals of 0.6 s, then the song slows down.
    const beats = [...Array.from({ length: 9 }, (_, i) => i * 0.6), 6, 8, 10];
    expect(averageBeatInterval(beats)).toBeCloseTo(0.6, 9);
  });
});

describe('click sound', () => {
  it.each([44_100, 48_000, 8_000])('lasts 18 ms and peaks at magnitude 2 at %i Hz', (rate) => {
    const samples = clickSamples(rate);
    expect(samples.length).toBe(Math.round(rate * 0.018));
    expect(Math.max(...samples.map(Math.abs))).toBeCloseTo(2, 6);
    expect(samples[0]).toBe(0);
  });
});

describe('stem envelopes', () => {
  /** Stereo 16-bit samples whose left and right channels hold the given values (−1..1). */
  function stereo(rate: number, left: number[], right = left): StemSamples {
    const data = new Int16Array(left.flatMap((value, i) => [value * 32768, right[i] * 32768]));
    return { data, channels: 2, frames: left.length, sampleRate: rate };
  }

  it('gives the RMS of every hop over both channels, scaled so that the louder stem peaks at 1', async () => {
    // At 300 Hz a hop is three frames; the last hop has one.
    const vocals = stereo(300, [0.25, 0.25, 0.25, 0.125, 0.125, 0.125, 0.5], [0.25, 0.25, 0.25, -0.125, -0.125, -0.125, 0.5]);
    const instrumental = stereo(300, [0.75, 0.75, 0.75, 0, 0, 0, 0]);
    const { vocals: v, instrumental: i, hopSec } = await stemEnvelopes(vocals, instrumental);
    expect(hopSec).toBeCloseTo(0.01, 12);
    expect([...v].map((x) => +x.toFixed(6))).toEqual([0.333333, 0.166667, 0.666667]);
    expect([...i].map((x) => +x.toFixed(6))).toEqual([1, 0, 0]);
  });

  it('rounds the hop to whole frames and leaves silent stems unscaled', async () => {
    const silent = stereo(22_050, new Array(500).fill(0));
    const { vocals, hopSec } = await stemEnvelopes(silent, silent);
    expect(hopSec).toBe(221 / 22_050);
    expect(vocals.length).toBe(Math.ceil(500 / 221));
    expect([...vocals]).toEqual([0, 0, 0]);
  });
});
