// The similar passages a timeline shows for the selected chords: the results of the last
// search, the one under the pointer, and the pattern a click lays onto a result.
import type { SimilarRange } from '../api';
import type { Pattern } from '../chords';

export class SimilarPassages {
  /** The passages of the last search, best first, or null. */
  results = $state<SimilarRange[] | null>(null);
  /** The index of the result under the pointer. */
  hovered = $state<number | null>(null);
  /** The selection's pattern when the search started. */
  pattern: Pattern | null = null;
  /** Whether a search has been started since the timeline was created. */
  used = $state(false);

  /** Removes one result (it has been applied); the others stay. */
  remove(index: number): void {
    this.results = this.results?.filter((_, j) => j !== index) ?? null;
    this.hovered = null;
  }

  /** Forgets the results (the selection, the edit mode or the song changed). */
  clear(): void {
    this.results = null;
    this.pattern = null;
    this.hovered = null;
  }
}
