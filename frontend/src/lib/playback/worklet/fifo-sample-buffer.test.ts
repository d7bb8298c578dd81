import { describe, expect, it } from 'vitest';
import { FifoSampleBuffer } from './fifo-sample-buffer';

/** Frames numbered from `first`: frame k holds (k, −k). */
function numbered(first: number, count: number): Float32Array {
  const samples = new Float32Array(count * 2);
  for (let i = 0; i < count; i++) {
    samples[i * 2] = first + i;
    samples[i * 2 + 1] = -(first + i);
  }
  return samples;
}

/** The numbers of the unread frames; NaN for a frame whose right sample does not mirror its left. */
function unread(buffer: FifoSampleBuffer): number[] {
  const frames: number[] = [];
  const samples = buffer.samples;
  for (let i = 0; i < buffer.frameCount; i++) {
    const at = buffer.readIndex + i * 2;
    frames.push(samples[at + 1] === -samples[at] ? samples[at] : Number.NaN);
  }
  return frames;
}

function range(first: number, count: number): number[] {
  return Array.from({ length: count }, (_, i) => first + i);
}

describe('FifoSampleBuffer', () => {
  it('reads frames in the order they were written, a large read taking what there is', () => {
    const buffer = new FifoSampleBuffer();
    const target = new Float32Array(20);
    buffer.append(numbered(1, 3), 3);
    expect(buffer.take(target, 2)).toBe(2);
    expect(Array.from(target.subarray(0, 4))).toEqual([1, -1, 2, -2]);
    buffer.append(numbered(4, 2), 2);
    expect(buffer.take(target, 10)).toBe(3);
    expect(Array.from(target.subarray(0, 6))).toEqual([3, -3, 4, -4, 5, -5]);
    expect(buffer.frameCount).toBe(0);
    buffer.consume(5);
    expect(buffer.frameCount).toBe(0);
  });

  // Each case appends numbered frames and drops some from the front, then looks at the store.
  const growth: {
    name: string;
    store?: number;
    reserve?: number;
    steps: ['append' | 'consume', number][];
    capacity: number;
    frames: number[];
  }[] = [
    {
      name: 'moves the unread frames to the front instead of growing while they fit',
      store: 8,
      steps: [['append', 6], ['consume', 4], ['append', 5]],
      capacity: 8,
      frames: range(5, 7),
    },
    {
      name: 'doubles its store within the reserve',
      store: 8,
      reserve: 64,
      steps: [['append', 6], ['consume', 1], ['append', 5], ['append', 20]],
      capacity: 32,
      frames: range(2, 30),
    },
    {
      name: 'past the reserve, takes a new reserve of twice the size needed then',
      store: 8,
      reserve: 8,
      steps: [['append', 6], ['consume', 1], ['append', 5], ['append', 8]],
      capacity: 20,
      frames: range(2, 18),
    },
    {
      name: 'keeps every frame when writing past the initial reserve',
      steps: [['append', 100_000], ['consume', 10], ['append', 50_000]],
      capacity: 200_000,
      frames: range(11, 149_990),
    },
  ];
  for (const { name, store, reserve, steps, capacity, frames } of growth) {
    it(name, () => {
      const buffer = new FifoSampleBuffer(store, reserve);
      let next = 1;
      for (const [step, count] of steps) {
        if (step === 'append') {
          buffer.append(numbered(next, count), count);
          next += count;
        } else {
          buffer.consume(count);
        }
      }
      expect(buffer.capacityFrames).toBe(capacity);
      expect(unread(buffer)).toEqual(frames);
    });
  }
});
