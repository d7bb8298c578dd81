// Beats grouped into bars and bars into rows, counted from the first beat whatever the meter.
import type { GridCell } from './cells';

export const BEATS_PER_BAR = 4;
export const BARS_PER_ROW = 4;

export interface GridBar {
  /** Song-wide bar number, from 0. */
  index: number;
  cells: GridCell[];
}

export interface GridRow {
  index: number;
  bars: GridBar[];
}

function chunks<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

/** Bars of four cells in rows of four bars; the last bar and the last row may hold fewer. */
export function gridRows(cells: readonly GridCell[]): GridRow[] {
  const bars = chunks(cells, BEATS_PER_BAR).map((barCells, index) => ({ index, cells: barCells }));
  return chunks(bars, BARS_PER_ROW).map((rowBars, index) => ({ index, bars: rowBars }));
}

export interface GridPosition {
  beat: number;
  bar: number;
  row: number;
}

/** The last beat not later than `positionSec` (by bisection), its bar and its row; all −1 before the first beat. */
export function gridPosition(beatTimes: readonly number[], positionSec: number): GridPosition {
  let lo = 0;
  let hi = beatTimes.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (beatTimes[mid] <= positionSec) lo = mid + 1;
    else hi = mid;
  }
  const beat = lo - 1;
  if (beat < 0) return { beat: -1, bar: -1, row: -1 };
  const bar = Math.floor(beat / BEATS_PER_BAR);
  return { beat, bar, row: Math.floor(bar / BARS_PER_ROW) };
}
