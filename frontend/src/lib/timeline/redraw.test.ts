import { describe, expect, it } from 'vitest';
import { FakeFrames } from '../../../tests/fixtures/fake-frames';
import { Redraw } from './redraw';

describe('Redraw', () => {
  function counted() {
    const frames = new FakeFrames();
    let draws = 0;
    return { frames, redraw: new Redraw(() => (draws += 1), frames), draws: () => draws };
  }

  it('asks for no frame until something changes, and for none after drawing', () => {
    const { frames, redraw, draws } = counted();
    expect(frames.waiting.size).toBe(0);
    redraw.invalidate();
    frames.runFrame();
    expect(draws()).toBe(1);
    expect(frames.waiting.size).toBe(0);
  });

  it('draws the changes made before one frame once', () => {
    const { frames, redraw, draws } = counted();
    for (let i = 0; i < 3; i++) redraw.invalidate();
    expect(frames.waiting.size).toBe(1);
    frames.runFrame();
    redraw.invalidate();
    frames.runFrame();
    expect(draws()).toBe(2);
  });

  it('draws nothing once stopped', () => {
    const { frames, redraw, draws } = counted();
    redraw.invalidate();
    redraw.stop();
    redraw.invalidate();
    frames.runFrame();
    expect(draws()).toBe(0);
    expect(frames.waiting.size).toBe(0);
  });
});
