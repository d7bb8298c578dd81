// The chord selection: a run of chord indices, and the anchor a Shift+click extends from.
import { rangeSelection } from '../chords';
import { selectionRange } from '../stores';
import { applyChordEdit, editedSong } from './history';

let anchor: number | null = null;

// Whoever clears the selection also clears the anchor.
selectionRange.subscribe((range) => {
  if (range === null) anchor = null;
});

export function selectAlone(index: number): void {
  selectionRange.set({ from: index, to: index });
  anchor = index;
}

/** From the anchor to `index`; without an anchor, `index` alone. */
export function extendSelection(index: number): void {
  const from = anchor;
  if (from === null) return selectAlone(index);
  selectionRange.set({ from: Math.min(from, index), to: Math.max(from, index) });
  anchor = from;
}

export function clearSelection(): void {
  selectionRange.set(null);
  anchor = null;
}

/**
 * Selects the chords between the beats nearest to `t0` and `t1`, cutting the chords that
 * cross them (an edit of its own). Answers whether it cut: the cut halves are merged again by
 * `mergeAfterRangeSelection` once the selection is gone.
 */
export function selectRangeByTime(t0: number, t1: number): boolean {
  const song = editedSong();
  if (!song) return false;
  const result = rangeSelection(song.current.chords, song.current.beat_times, t0, t1);
  if (!result) return false;
  if (result.chords) applyChordEdit(result.chords, 'range-select', { skipMerge: true });
  if (result.range) {
    selectionRange.set(result.range);
    anchor = result.range.from;
  }
  return result.chords !== null;
}

/** Joins equal neighbours, the halves a range selection cut among them, without a history step. */
export function mergeAfterRangeSelection(): void {
  const song = editedSong();
  if (song) applyChordEdit(song.current.chords, 'collapse-range-select', { skipHistory: true });
}
