import { describe, expect, it } from 'vitest';
import { StemPlayer, type PlayerSamples } from './stem-player';

const BLOCK = 8;

/** Stereo samples: left counts up by 1000 a frame from 0, right is the left negated. */
function counting(frames: number, sampleRate = 100): PlayerSamples {
  const data = new Int16Array(frames * 2);
  for (let i = 0; i < frames; i++) [data[2 * i], data[2 * i + 1]] = [i * 1000, -i * 1000];
  return { data, channels: 2, frames, sampleRate };
}

/** Renders blocks from context frame `from` on, answering the left channel ×32768 and each block's result. */
function render(player: StemPlayer, blocks: number, { from = 0, rate = 1, contextRate = 100 } = {}) {
  const left: number[] = [];
  const results: string[] = [];
  for (let b = 0; b < blocks; b++) {
    const [l, r] = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
    results.push(player.render(l, r, from + b * BLOCK, rate, contextRate));
    l.forEach((value, i) => expect(r[i]).toBe(-value || 0));
    left.push(...[...l].map((value) => Math.round(value * 32768)));
  }
  return { left, results };
}

describe('the stem player', () => {
  it.each([
    { name: 'plays the samples as they are', start: 0, offset: 0, rate: 1, contextRate: 100, left: [0, 1000, 2000, 3000, 4000, 5000, 6000, 7000] },
    { name: 'waits for its start inside a block', start: 3, offset: 0, rate: 1, contextRate: 100, left: [0, 0, 0, 0, 1000, 2000, 3000, 4000] },
    { name: 'starts at its offset', start: 0, offset: 0.05, rate: 1, contextRate: 100, left: [5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000] },
    { name: 'at half speed lies between samples', start: 0, offset: 0, rate: 0.5, contextRate: 100, left: [0, 500, 1000, 1500, 2000, 2500, 3000, 3500] },
    { name: 'steps by the rate of the stem over that of the context', start: 0, offset: 0, rate: 1, contextRate: 200, left: [0, 500, 1000, 1500, 2000, 2500, 3000, 3500] },
  ])('$name', ({ start, offset, rate, contextRate, left }) => {
    const player = new StemPlayer();
    player.setSamples(counting(20));
    player.start(start, offset);
    expect(render(player, 1, { rate, contextRate }).left).toEqual(left);
  });

  it('is silent and idle before it has samples or a start, and after a stop', () => {
    const player = new StemPlayer();
    expect(render(player, 1).results).toEqual(['idle']);
    player.setSamples(counting(20));
    expect(render(player, 1)).toEqual({ left: new Array(BLOCK).fill(0), results: ['idle'] });
    player.start(0, 0);
    render(player, 1);
    player.stop();
    expect(render(player, 1, { from: BLOCK })).toEqual({ left: new Array(BLOCK).fill(0), results: ['idle'] });
  });

  it('goes on from where the block before ended, and reports the end once, with silence after it', () => {
    const player = new StemPlayer();
    player.setSamples(counting(12));
    player.start(0, 0);
    const { left, results } = render(player, 3);
    expect(left).toEqual([...Array.from({ length: 12 }, (_, i) => i * 1000), ...new Array(12).fill(0)]);
    expect(results).toEqual(['playing', 'ended', 'idle']);
  });

  it('a new start begins a new play from its own offset', () => {
    const player = new StemPlayer();
    player.setSamples(counting(40));
    player.start(0, 0);
    render(player, 2);
    player.start(16, 0.3);
    expect(render(player, 1, { from: 16 }).left.slice(0, 2)).toEqual([30000, 31000]);
  });
});
