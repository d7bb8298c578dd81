// Draws the timeline of a ten-minute song frame after frame, as playback does, and times each
// frame with its rasterisation (a one-pixel read makes the canvas finish drawing).
import type { ChordDto, SongAnalysis } from '../../src/lib/api';
import { EnvelopeTiles, displayChords, drawTimeline, type TimelineScene } from '../../src/lib/timeline';

export interface MeasureOptions {
  pxPerSec: number;
  /** Device pixels per CSS pixel. */
  ratio: number;
  /** The canvas in CSS pixels. */
  width: number;
  height: number;
  frames: number;
}

export interface Measurement {
  medianMs: number;
  p95Ms: number;
  meanMs: number;
  /** The slowest frame: one that traced new envelope tiles. */
  maxMs: number;
}

const SECONDS = 600;
const BEAT_SEC = 0.5;
const CHORD_SEC = 1.2;
const HOP_SEC = 0.01;
const ROOTS = ['A', 'F', 'C', 'G', 'D', 'E', 'A#', 'N'];
const QUALITIES = ['m', 'maj7', '', '7', 'm7', 'sus4', '', ''];

const chords: ChordDto[] = Array.from({ length: Math.round(SECONDS / CHORD_SEC) }, (_, i) => ({
  start_sec: i * CHORD_SEC,
  end_sec: (i + 1) * CHORD_SEC,
  root: ROOTS[i % ROOTS.length],
  quality: QUALITIES[i % QUALITIES.length],
  confidence: null,
}));

const song = {
  key_root_pc: 9,
  key_scale: 'Minor',
  chords,
  beat_times: Array.from({ length: SECONDS / BEAT_SEC }, (_, i) => i * BEAT_SEC),
} as SongAnalysis;

/** A loudness curve with a phrase-long swell and a beat-long pulse, 0..1. */
function envelope(phase: number): Float32Array {
  const values = new Float32Array(SECONDS / HOP_SEC);
  for (let i = 0; i < values.length; i++) {
    const t = i * HOP_SEC;
    values[i] = 0.35 + 0.25 * Math.sin(t / 8 + phase) + 0.2 * Math.abs(Math.sin((t * Math.PI) / BEAT_SEC));
  }
  return values;
}

const envelopes = { vocals: envelope(0), instrumental: envelope(2), hopSec: HOP_SEC };
const shown = displayChords(song, false, 0);

declare global {
  interface Window {
    measureTimeline(options: MeasureOptions): Measurement;
  }
}

window.measureTimeline = ({ pxPerSec, ratio, width, height, frames }) => {
  const canvas = document.querySelector('canvas')!;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const context = canvas.getContext('2d')!;
  const tiles = new EnvelopeTiles();
  const times: number[] = [];
  for (let frame = -30; frame < frames; frame++) {
    const started = performance.now();
    const scene: TimelineScene = {
      width,
      height,
      ratio,
      positionSec: 60 + frame / 60,
      pxPerSec,
      chords: shown,
      beats: song.beat_times,
      envelopes,
      selection: { from: 60, to: 64 },
      dragRange: null,
      results: null,
      hoveredResult: null,
    };
    drawTimeline(context, scene, tiles);
    context.getImageData(0, 0, 1, 1);
    if (frame >= 0) times.push(performance.now() - started);
  }
  times.sort((a, b) => a - b);
  return {
    medianMs: times[Math.floor(times.length / 2)],
    p95Ms: times[Math.floor(times.length * 0.95)],
    meanMs: times.reduce((sum, t) => sum + t, 0) / times.length,
    maxMs: times[times.length - 1],
  };
};

document.body.dataset.ready = 'true';
