// One frame of the timeline: the chord lane, the stem envelopes, the beat grid, the chord
// blocks, the selection, the range being dragged, the similar passages and the playhead.
// Only what is in view is visited: the first visible chord and beat are found by binary
// search, and the envelopes are drawn from tiles covering the view.
import type { SimilarRange } from '../api';
import { FUNCTION_COLOURS, chordIndexAt, firstIndexWhere } from '../chords';
import type { DisplayChord } from './display-chords';
import type { EnvelopeTiles, StemEnvelopes } from './envelope-tiles';
import { LANE_HEIGHT, labelCentre, viewOffset } from './geometry';
import { resultSpan } from './results';

export interface TimelineScene {
  /** CSS pixels. */
  width: number;
  height: number;
  /** Device pixels per CSS pixel. */
  ratio: number;
  positionSec: number;
  pxPerSec: number;
  chords: readonly DisplayChord[];
  beats: readonly number[];
  envelopes: StemEnvelopes;
  selection: { from: number; to: number } | null;
  /** The range being dragged, in song time. */
  dragRange: { t0: number; t1: number } | null;
  results: readonly SimilarRange[] | null;
  hoveredResult: number | null;
}

export const EMPTY_TEXT = 'Load a song to see chords';

// The shipped Inter first: the stack the rest of the page draws with.
const FONT_STACK = "'Inter Variable', sans-serif";
const LABEL_FONT = `700 16px ${FONT_STACK}`;
const EMPTY_FONT = `11px ${FONT_STACK}`;

const COLOURS = {
  background: '#1e1e26',
  emptyText: '#9aa2bd',
  lane: '#24242e',
  laneEdge: '#32324a',
  accentBeat: 'rgba(255,255,255,0.9)',
  beat: 'rgba(230,230,235,0.45)',
  divider: 'rgba(0,0,0,0.35)',
  label: 'rgba(255,255,255,0.96)',
  selection: '#ffffff',
  dragFill: 'rgba(255,255,255,0.14)',
  dragEdge: 'rgba(255,255,255,0.9)',
  result: 'rgba(96, 185, 255, 0.18)',
  hoveredResult: 'rgba(96, 185, 255, 0.32)',
  resultEdge: 'rgba(96, 185, 255, 0.85)',
  playhead: '#ef476f',
};

/** A band over the lane's height with its outline on whole pixels (the range dragged, a similar passage). */
function laneBand(ctx: CanvasRenderingContext2D, left: number, right: number, fill: string, edge: string, lineWidth: number) {
  const width = right - left;
  ctx.fillStyle = fill;
  ctx.fillRect(left, 0, width, LANE_HEIGHT);
  ctx.strokeStyle = edge;
  ctx.lineWidth = lineWidth;
  ctx.strokeRect(Math.round(left) + 0.5, 0.5, Math.max(1, Math.round(width) - 1), LANE_HEIGHT - 1);
}

function drawBeats(ctx: CanvasRenderingContext2D, scene: TimelineScene, offset: number) {
  const { beats, pxPerSec, ratio, width } = scene;
  const below = scene.height - LANE_HEIGHT;
  for (let m = firstIndexWhere(beats.length, (i) => beats[i] * pxPerSec - offset >= -2); m < beats.length; m++) {
    const x = beats[m] * pxPerSec - offset;
    if (x > width + 2) break;
    const accented = m % 4 === 0;
    ctx.fillStyle = accented ? COLOURS.accentBeat : COLOURS.beat;
    ctx.fillRect(Math.floor(x * ratio) / ratio, LANE_HEIGHT, accented ? 1.5 : 1, below);
  }
}

function drawChords(ctx: CanvasRenderingContext2D, scene: TimelineScene, offset: number) {
  const { chords, pxPerSec, width, height, selection } = scene;
  const sounding = chordIndexAt(
    chords,
    scene.positionSec,
    (c) => c.startSec,
    (c) => c.endSec,
  );
  ctx.font = LABEL_FONT;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  for (let i = firstIndexWhere(chords.length, (k) => chords[k].endSec * pxPerSec - offset >= -50); i < chords.length; i++) {
    const chord = chords[i];
    const x0 = chord.startSec * pxPerSec - offset;
    if (x0 > width + 50) break;
    const w = chord.endSec * pxPerSec - offset - x0;
    const colour = FUNCTION_COLOURS[chord.fn];
    ctx.globalAlpha = i === sounding ? 0.95 : 0.75;
    ctx.fillStyle = colour;
    ctx.fillRect(x0, 0, w, LANE_HEIGHT);
    if (i === sounding) {
      ctx.globalAlpha = 0.08;
      ctx.fillRect(x0, LANE_HEIGHT, w, height - LANE_HEIGHT);
    }
    ctx.globalAlpha = 1;
    ctx.fillStyle = COLOURS.divider;
    ctx.fillRect(Math.round(x0 + w), 0, 1, LANE_HEIGHT);
    const cut = x0 < 0 || x0 + w > width;
    const centre = chord.label === '' ? null : labelCentre(x0, w, width, cut ? ctx.measureText(chord.label).width : 0);
    if (centre !== null) {
      ctx.fillStyle = COLOURS.label;
      ctx.fillText(chord.label, centre, LANE_HEIGHT / 2);
    }
    if (selection && chord.index >= selection.from && chord.index <= selection.to) {
      ctx.strokeStyle = COLOURS.selection;
      ctx.lineWidth = 2;
      ctx.strokeRect(Math.round(x0) + 1, 1, Math.max(1, Math.round(w) - 2), LANE_HEIGHT - 2);
    }
  }
}

function drawResults(ctx: CanvasRenderingContext2D, scene: TimelineScene, offset: number) {
  scene.results?.forEach((result, j) => {
    const span = resultSpan(result, scene.beats);
    if (!span) return;
    const left = span.start * scene.pxPerSec - offset;
    const right = span.end * scene.pxPerSec - offset;
    if (right < -50 || left > scene.width + 50) return;
    const hovered = j === scene.hoveredResult;
    laneBand(ctx, left, right, hovered ? COLOURS.hoveredResult : COLOURS.result, COLOURS.resultEdge, hovered ? 2 : 1.5);
  });
}

/**
 * Draws one frame onto a canvas whose backing store is the scene's size times its ratio. The
 * envelopes come from `tiles`, which keeps what it drew for the next frames.
 */
export function drawTimeline(ctx: CanvasRenderingContext2D, scene: TimelineScene, tiles: EnvelopeTiles): void {
  const { width, height } = scene;
  if (width === 0 || height === 0) return;
  ctx.setTransform(scene.ratio, 0, 0, scene.ratio, 0, 0);
  ctx.fillStyle = COLOURS.background;
  ctx.fillRect(0, 0, width, height);
  if (scene.chords.length === 0 && scene.beats.length === 0) {
    ctx.fillStyle = COLOURS.emptyText;
    ctx.font = EMPTY_FONT;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(EMPTY_TEXT, width / 2, height / 2);
    return;
  }
  const offset = viewOffset({ positionSec: scene.positionSec, pxPerSec: scene.pxPerSec, width });

  ctx.fillStyle = COLOURS.lane;
  ctx.fillRect(0, 0, width, LANE_HEIGHT);
  ctx.fillStyle = COLOURS.laneEdge;
  ctx.fillRect(0, LANE_HEIGHT, width, 1);

  tiles.draw(ctx, { ...scene, offset });
  drawBeats(ctx, scene, offset);
  drawChords(ctx, scene, offset);

  const drag = scene.dragRange;
  if (drag) {
    const left = Math.min(drag.t0, drag.t1) * scene.pxPerSec - offset;
    const right = Math.max(drag.t0, drag.t1) * scene.pxPerSec - offset;
    if (right > 0 && left < width) laneBand(ctx, left, right, COLOURS.dragFill, COLOURS.dragEdge, 1.5);
  }
  drawResults(ctx, scene, offset);

  const playhead = scene.positionSec * scene.pxPerSec - offset;
  if (playhead > -2 && playhead < width + 2) {
    ctx.fillStyle = COLOURS.playhead;
    ctx.fillRect(Math.round(playhead) + 0.5 - 0.75, 0, 1.5, height);
  }
}
