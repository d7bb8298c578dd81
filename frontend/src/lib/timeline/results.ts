// Where the similar passages found for a selection lie on the chord lane.
import type { SimilarRange } from '../api';
import { inLane, xAt, type View } from './geometry';

/** A result's span in song time as drawn (its end bounded to the last beat), or null past the beats. */
export function resultSpan(result: SimilarRange, beats: readonly number[]): { start: number; end: number } | null {
  if (!(result.start_beat < beats.length)) return null;
  const end = result.end_beat < beats.length ? beats[result.end_beat] : beats[beats.length - 1];
  return { start: beats[result.start_beat], end };
}

/** The first result, in list order, under a point of the chord lane; results reaching past the beats are skipped. */
export function resultAt(
  results: readonly SimilarRange[] | null,
  beats: readonly number[],
  view: View,
  x: number,
  y: number,
): number | null {
  if (!results || !inLane(y)) return null;
  const index = results.findIndex((result) => {
    if (!(result.start_beat < beats.length) || result.end_beat > beats.length) return false;
    const span = resultSpan(result, beats);
    return span !== null && xAt(view, span.start) <= x && x <= xAt(view, span.end);
  });
  return index >= 0 ? index : null;
}
