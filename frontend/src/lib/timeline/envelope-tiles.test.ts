import { describe, expect, it } from 'vitest';
import { EnvelopeTiles, TILE_WIDTH, type EnvelopeScene } from '.';

/** A canvas whose context records the outlines filled on it. */
class RecordingCanvas {
  width = 0;
  height = 0;
  readonly fills: { colour: string; points: [number, number][] }[] = [];
  private points: [number, number][] = [];
  private readonly context = {
    fillStyle: '',
    globalAlpha: 1,
    setTransform: () => {},
    beginPath: () => (this.points = []),
    lineTo: (x: number, y: number) => this.points.push([x, y]),
    closePath: () => {},
    fill: () => this.fills.push({ colour: this.context.fillStyle, points: this.points }),
  };
  getContext() {
    return this.context;
  }
}

/** Draws frames and tells which tiles were traced and where tiles were copied. */
function tilesUnderTest() {
  const traced: RecordingCanvas[] = [];
  const tiles = new EnvelopeTiles(() => {
    const canvas = new RecordingCanvas();
    traced.push(canvas);
    return canvas as unknown as HTMLCanvasElement;
  });
  const copies: { tile: unknown; x: number }[] = [];
  const target = { drawImage: (tile: unknown, x: number) => copies.push({ tile, x }) } as unknown as CanvasRenderingContext2D;
  const draw = (scene: EnvelopeScene) => {
    copies.length = 0;
    tiles.draw(target, scene);
    return copies.map((copy) => ({ tile: traced.indexOf(copy.tile as RecordingCanvas), x: copy.x }));
  };
  return { traced, draw };
}

// Thirty seconds of frames every 10 ms: frame i has loudness (i mod 10) / 10.
const values = Float32Array.from({ length: 3000 }, (_, i) => (i % 10) / 10);
const envelopes = { vocals: values, instrumental: null, hopSec: 0.01 };
const scene = (offset: number, pxPerSec = 100): EnvelopeScene => ({
  envelopes,
  pxPerSec,
  ratio: 1,
  width: 800,
  height: 336,
  offset,
});

describe('envelope tiles', () => {
  it('traces each tile in view once and copies it at whole pixels as the song scrolls', () => {
    const { traced, draw } = tilesUnderTest();
    expect(draw(scene(-300))).toEqual([{ tile: 0, x: 300 }]);
    expect(draw(scene(100.4))).toEqual([
      { tile: 0, x: -100 },
      { tile: 1, x: TILE_WIDTH - 100 },
    ]);
    expect(traced).toHaveLength(2);
  });

  it('drops tiles that left the view and traces the new ones', () => {
    const { traced, draw } = tilesUnderTest();
    draw(scene(0));
    expect(draw(scene(TILE_WIDTH * 1.5)).map((copy) => copy.tile)).toEqual([1, 2, 3]);
    expect(draw(scene(0)).map((copy) => copy.tile)).toEqual([4, 1]);
    expect(traced).toHaveLength(5);
  });

  it('traces anew after a zoom or a change of envelopes', () => {
    const { traced, draw } = tilesUnderTest();
    draw(scene(0));
    draw(scene(0, 120));
    expect(traced).toHaveLength(4);
    draw({ ...scene(0, 120), envelopes: { ...envelopes, vocals: Float32Array.from(values) } });
    expect(traced).toHaveLength(6);
  });

  it('draws nothing past the end of the envelopes, nor without them', () => {
    const { draw } = tilesUnderTest();
    expect(draw(scene(3200))).toEqual([]);
    expect(draw({ ...scene(0), envelopes: { vocals: null, instrumental: null, hopSec: 0.01 } })).toEqual([]);
  });

  it('keeps the loudest frame of each pixel column at wide zoom, every frame at close zoom', () => {
    for (const [pxPerSec, columns, loudest] of [
      [20, TILE_WIDTH, 0.9],
      [300, TILE_WIDTH / 3, 0.1],
    ]) {
      const { traced, draw } = tilesUnderTest();
      draw(scene(0, pxPerSec));
      const [{ colour, points }] = traced[0].fills;
      expect(colour).toBe('#5b8def');
      const upper = points.slice(0, points.length / 2);
      const inView = upper.filter(([x]) => x >= 0 && x < TILE_WIDTH);
      expect(inView.length).toBeCloseTo(columns, -1);
      const middle = (336 - 36) / 2;
      const reach = 0.45 * (336 - 36);
      expect(Math.max(...upper.map(([, y]) => (middle - y) / reach))).toBeCloseTo(0.9);
      expect((middle - inView[1][1]) / reach).toBeCloseTo(loudest);
    }
  });
});
