// Laying the searched pattern onto one of the passages found.
import { get } from 'svelte/store';
import { applyPatternAt } from '../editing';
import { analysis } from '../stores';
import type { SimilarPassages } from '../timeline';

/**
 * Pastes the search's pattern at the first beat of result `index` (one edit, "apply similar"),
 * then removes the result, also when the pattern could not be laid there.
 */
export function applySimilarResult(similar: SimilarPassages, index: number): void {
  const beats = get(analysis)?.beat_times;
  const result = similar.results?.[index];
  if (!beats || !result || !similar.pattern || !(result.start_beat < beats.length)) return;
  applyPatternAt(similar.pattern, beats[result.start_beat]);
  similar.remove(index);
}
