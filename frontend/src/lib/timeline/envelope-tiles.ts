// The stems' loudness envelopes below the chord lane. Each is a filled outline, mirrored
// around the middle of the area, of up to thousands of points: too many to trace on every
// frame at wide zoom. They are traced once per tile of the song (a fixed stretch of pixels
// at the current zoom) and the tiles in view are copied onto each frame as the song scrolls.
import { LANE_HEIGHT, visibleFrames } from './geometry';

export interface StemEnvelopes {
  /** Loudness per frame, 0..1. */
  vocals: ArrayLike<number> | null;
  instrumental: ArrayLike<number> | null;
  hopSec: number;
}

/** What the tiles need to know of a frame. */
export interface EnvelopeScene {
  envelopes: StemEnvelopes;
  pxPerSec: number;
  ratio: number;
  width: number;
  height: number;
  /** The canvas x of song time 0 is minus this. */
  offset: number;
}

/** A tile's width in CSS pixels. */
export const TILE_WIDTH = 512;

const OPACITY = 0.32;
const STEMS = [
  ['instrumental', '#38ccbe'],
  ['vocals', '#5b8def'],
] as const;

/** Where a canvas comes from; tests and benchmarks may pass their own. */
export type CanvasFactory = () => HTMLCanvasElement;

export class EnvelopeTiles {
  private readonly tiles = new Map<number, HTMLCanvasElement>();
  private drawnFor: { envelopes: StemEnvelopes; pxPerSec: number; ratio: number; height: number } | null = null;
  // Reused outline buffers: one point per device-pixel column.
  private columnX = new Float64Array(0);
  private columnValue = new Float32Array(0);

  constructor(private readonly createCanvas: CanvasFactory = () => document.createElement('canvas')) {}

  /** Copies the tiles in view onto `ctx` below the lane, tracing those it does not hold yet. */
  draw(ctx: CanvasRenderingContext2D, scene: EnvelopeScene): void {
    const { envelopes, pxPerSec, ratio, height, offset } = scene;
    const frames = Math.max(envelopes.vocals?.length ?? 0, envelopes.instrumental?.length ?? 0);
    const areaHeight = height - LANE_HEIGHT;
    if (frames === 0 || areaHeight <= 0) return;
    this.forgetIfChanged(envelopes, pxPerSec, ratio, height);

    const lastFrameX = (frames - 1) * envelopes.hopSec * pxPerSec;
    const first = Math.max(0, Math.floor(offset / TILE_WIDTH));
    const last = Math.min(Math.floor((offset + scene.width) / TILE_WIDTH), Math.floor(lastFrameX / TILE_WIDTH));
    for (let index = first; index <= last; index++) {
      let tile = this.tiles.get(index);
      if (!tile) {
        tile = this.trace(index, scene, areaHeight);
        this.tiles.set(index, tile);
      }
      // Whole device pixels, so the tile is copied without resampling.
      const x = Math.round((index * TILE_WIDTH - offset) * ratio) / ratio;
      ctx.drawImage(tile, x, LANE_HEIGHT, TILE_WIDTH, areaHeight);
    }
    for (const index of this.tiles.keys()) if (index < first || index > last) this.tiles.delete(index);
  }

  private forgetIfChanged(envelopes: StemEnvelopes, pxPerSec: number, ratio: number, height: number): void {
    const was = this.drawnFor;
    if (
      was?.envelopes.vocals === envelopes.vocals &&
      was.envelopes.instrumental === envelopes.instrumental &&
      was.envelopes.hopSec === envelopes.hopSec &&
      was.pxPerSec === pxPerSec &&
      was.ratio === ratio &&
      was.height === height
    ) {
      return;
    }
    this.tiles.clear();
    this.drawnFor = { envelopes, pxPerSec, ratio, height };
  }

  /** Both envelopes over one tile, with the frames of its stretch and one on either side. */
  private trace(index: number, scene: EnvelopeScene, areaHeight: number): HTMLCanvasElement {
    const { envelopes, pxPerSec, ratio } = scene;
    const tile = this.createCanvas();
    tile.width = Math.round(TILE_WIDTH * ratio);
    tile.height = Math.round(areaHeight * ratio);
    const ctx = tile.getContext('2d');
    if (!ctx) return tile;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const left = index * TILE_WIDTH;
    const stretch = { positionSec: (left + TILE_WIDTH / 2) / pxPerSec, pxPerSec, width: TILE_WIDTH };
    const middle = areaHeight / 2;
    const reach = 0.45 * areaHeight;
    ctx.globalAlpha = OPACITY;
    for (const [stem, colour] of STEMS) {
      const values = envelopes[stem];
      if (!values) continue;
      const { first, end } = visibleFrames(stretch, envelopes.hopSec, values.length);
      const count = this.outline(values, first, end, envelopes.hopSec * pxPerSec, left, ratio);
      if (count === 0) continue;
      ctx.beginPath();
      for (let k = 0; k < count; k++) ctx.lineTo(this.columnX[k], middle - this.columnValue[k] * reach);
      for (let k = count - 1; k >= 0; k--) ctx.lineTo(this.columnX[k], middle + this.columnValue[k] * reach);
      ctx.closePath();
      ctx.fillStyle = colour;
      ctx.fill();
    }
    return tile;
  }

  /**
   * The outline's points over frames [first, end) at x = frame × step − left: where several
   * frames fall into one column of device pixels, the loudest stands for the column. Answers
   * the number of points held in columnX and columnValue.
   */
  private outline(values: ArrayLike<number>, first: number, end: number, step: number, left: number, ratio: number): number {
    if (this.columnX.length < end - first) {
      this.columnX = new Float64Array(end - first);
      this.columnValue = new Float32Array(end - first);
    }
    let count = 0;
    let column = NaN;
    for (let i = first; i < end; i++) {
      const x = i * step - left;
      const here = Math.floor(x * ratio);
      if (here !== column) {
        column = here;
        this.columnX[count] = x;
        this.columnValue[count++] = values[i];
      } else if (values[i] > this.columnValue[count - 1]) {
        this.columnValue[count - 1] = values[i];
      }
    }
    return count;
  }
}
