// The selected song and its analysis.
import { derived, get, writable, type Readable } from 'svelte/store';
import { getSongAnalysis, type SongAnalysis } from '../api';

/** The id of the selected song, or null. */
export const selectedSongId = writable<number | null>(null);

/** One value of the analysis, and whether it came from the back end (not from a local edit). */
export interface AnalysisUpdate {
  analysis: SongAnalysis | null;
  fromBackEnd: boolean;
}

const updates = writable<AnalysisUpdate>({ analysis: null, fromBackEnd: false });

/** Every analysis set, with its origin: playback applies a song's stored settings only from the back end. */
export const analysisUpdates: Readable<AnalysisUpdate> = { subscribe: updates.subscribe };

/** The selected song's analysis; null while it loads, after a failed load and without a song. */
export const analysis: Readable<SongAnalysis | null> = derived(updates, (update) => update.analysis);

// Each load and local set takes the next number; a reply applies only if no later number was taken.
let latestRequest = 0;

/** Clears the analysis, then shows the song's analysis when it arrives (unless a later request came first). */
export async function loadAnalysis(songId: number | null): Promise<void> {
  const request = ++latestRequest;
  updates.set({ analysis: null, fromBackEnd: false });
  if (songId === null) return;
  try {
    const reply = await getSongAnalysis(songId);
    if (request === latestRequest) updates.set({ analysis: reply, fromBackEnd: true });
  } catch {
    // A failed load leaves the analysis empty: the views show their empty states.
  }
}

/** Loads the selected song's analysis again. */
export function reloadAnalysis(): Promise<void> {
  return loadAnalysis(get(selectedSongId));
}

/**
 * Shows `value` at once and drops any reply still in flight. Chord edits pass their local
 * list; the restore of the detected chords passes the back end's reply with `fromBackEnd`.
 */
export function setAnalysisLocal(value: SongAnalysis | null, { fromBackEnd = false } = {}): void {
  latestRequest += 1;
  updates.set({ analysis: value, fromBackEnd });
}

/**
 * The back end keeps a song's detected chords from its first chord save on: the analysis
 * shown says so at once, so the way back to them is offered without a reload. Nothing
 * changes while another song, or no analysis, is shown.
 */
export function noteOriginalChordsKept(songId: number): void {
  const shown = get(updates).analysis;
  if (get(selectedSongId) !== songId || !shown || shown.has_original_chords) return;
  updates.set({ analysis: { ...shown, has_original_chords: true }, fromBackEnd: false });
}

/** A rename the program took shows in the song bar at once when it is the selected song's. */
export function noteTitleChanged(songId: number, title: string): void {
  const shown = get(updates).analysis;
  if (get(selectedSongId) !== songId || !shown) return;
  updates.set({ analysis: { ...shown, title }, fromBackEnd: false });
}
