// The similar passages a timeline shows for the selected chords: the results of the last
// search, the one under the pointer, the pattern a click lays onto a result, and the
// messages the search shows over the drawing.
import type { SimilarRange } from '../api';
import type { Pattern } from '../chords';

/** How long "No similar ranges found" stays. */
export const NO_RESULTS_MS = 3000;

export class SimilarPassages {
  /** The passages of the last search, best first, or null. */
  results = $state<SimilarRange[] | null>(null);
  /** The index of the result under the pointer. */
  hovered = $state<number | null>(null);
  /** The selection's pattern when the search started. */
  pattern: Pattern | null = null;
  /** Whether a search has been started since the timeline was created. */
  used = $state(false);
  /** True while "No similar ranges found" shows. */
  noResults = $state(false);
  /** A text shown over the drawing (why the search cannot run), or null. */
  message = $state<string | null>(null);

  private noResultsTimer: ReturnType<typeof setTimeout> | undefined;
  // Bumped by every search and every clear: a reply for an older number is stale.
  private generation = 0;

  /** A search starts: answers its number, and makes the replies of earlier searches stale. */
  begin(): number {
    this.used = true;
    return ++this.generation;
  }

  /** Whether `search` is still the latest search, with nothing cleared since it began. */
  isCurrent(search: number): boolean {
    return search === this.generation;
  }

  /** Shows a search's reply; an empty one says so for a while, then clears. */
  show(results: SimilarRange[], pattern: Pattern): void {
    this.message = null;
    this.results = results;
    this.pattern = pattern;
    this.hovered = null;
    clearTimeout(this.noResultsTimer);
    this.noResults = results.length === 0;
    if (this.noResults) {
      this.noResultsTimer = setTimeout(() => {
        this.noResults = false;
        this.results = null;
      }, NO_RESULTS_MS);
    }
  }

  /** Removes one result (it has been applied); the others stay. */
  remove(index: number): void {
    this.results = this.results?.filter((_, j) => j !== index) ?? null;
    this.hovered = null;
  }

  /** Forgets the results and messages (the selection, the edit mode or the song changed); a search under way is dropped. */
  clear(): void {
    this.generation += 1;
    clearTimeout(this.noResultsTimer);
    this.results = null;
    this.pattern = null;
    this.hovered = null;
    this.noResults = false;
    this.message = null;
  }
}
