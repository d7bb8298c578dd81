// The search for the passages of the selected song whose harmony resembles the selected chords.
import { get } from 'svelte/store';
import { computeBeatChroma, findSimilarRanges } from '../api';
import { copyPattern, selectionBeats } from '../chords';
import { pageLogVerbatim } from '../page-log';
import { errorText } from '../shell';
import { analysis, selectedSongId, selectionRange, type ChordRange } from '../stores';
import type { SimilarPassages } from '../timeline';

/** The least similarity a passage needs to be found. */
export const SIMILARITY_THRESHOLD = 0.95;

/** Shown when the back end has no beat-chroma matrix stored for the song. */
export const NOT_PRECOMPUTED_MESSAGE = 'Reprocess this song to enable similarity search';

const sameRange = (a: ChordRange | null, b: ChordRange) => a !== null && a.from === b.from && a.to === b.to;

/**
 * Asks the back end for passages like the selected chords and shows them on `similar`. A reply
 * is dropped when the song or the selection changed meanwhile, when `similar` was cleared, or
 * when a newer search began; earlier results stay when the search fails.
 */
export async function findSimilar(similar: SimilarPassages): Promise<void> {
  const songId = get(selectedSongId);
  const current = get(analysis);
  const range = get(selectionRange);
  if (songId === null || !current || !range) return;
  const query = selectionBeats(current.chords, current.beat_times, range);
  if (!query) return;
  if (query.end <= query.start) {
    pageLogVerbatim('warn', 'timeline', '[timeline] find similar: query window < 1 beat');
    return;
  }
  const pattern = copyPattern(current.chords, range.from, range.to, current.beat_times);
  const search = similar.begin();
  const stillAsked = () =>
    similar.isCurrent(search) && get(selectedSongId) === songId && sameRange(get(selectionRange), range);
  try {
    await computeBeatChroma(songId);
    if (!stillAsked()) return;
    const results = await findSimilarRanges(songId, query.start, query.end, SIMILARITY_THRESHOLD);
    if (stillAsked()) similar.show(results, pattern);
  } catch (error) {
    if (stillAsked() && errorText(error).includes('not precomputed')) similar.message = NOT_PRECOMPUTED_MESSAGE;
    pageLogVerbatim('error', 'timeline', '[timeline] find_similar_ranges failed:', error);
  }
}
