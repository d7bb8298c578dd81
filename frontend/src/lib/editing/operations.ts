// The edits the timeline, the chord picker and the key bindings ask for.
import { get, writable } from 'svelte/store';
import { copyPattern, cutRange, pastePattern, splitAtNearestBeat, withChordReplaced, type Pattern } from '../chords';
import { dialog, restoreOriginalChords as sendRestore, revertChord as sendRevert } from '../api';
import { pageLog } from '../page-log';
import { editMode, reloadAnalysis, selectedSongId, selectionRange, setAnalysisLocal } from '../stores';
import { applyChordEdit, editedSong, pushHistory } from './history';
import { flushSave } from './save';
import { clearSelection } from './selection';

/** The last non-empty pattern copied or cut; it stays when another song is selected. */
export const chordClipboard = writable<Pattern>([]);

export const RESTORE_QUESTION = 'Restore original chords? This will discard all your edits.';

export function toggleEditMode(): void {
  editMode.update((on) => !on);
}

/** Cuts the chord at `t` in two at the nearest beat (the S key, "Split here"). */
export function splitAt(t: number): void {
  const song = editedSong();
  const result = song && splitAtNearestBeat(song.current.chords, t, song.current.beat_times);
  if (result) applyChordEdit(result, 'split', { skipMerge: true });
}

/** Copies the selected chords as a pattern of beats. */
export function copySelection(): void {
  const song = editedSong();
  const range = get(selectionRange);
  if (!song || !range) return;
  const pattern = copyPattern(song.current.chords, range.from, range.to, song.current.beat_times);
  if (pattern.length > 0) chordClipboard.set(pattern);
}

/** Copies the selected chords, then removes them; a refused cut keeps the selection. */
export function cutSelection(): void {
  copySelection();
  const song = editedSong();
  const range = get(selectionRange);
  const result = song && range && cutRange(song.current.chords, range.from, range.to);
  if (!result) return;
  applyChordEdit(result, 'cut');
  clearSelection();
}

/** Lays the copied pattern from the beat nearest to `t`. */
export function pasteAt(t: number): void {
  const song = editedSong();
  const result = song && pastePattern(song.current.chords, get(chordClipboard), t, song.current.beat_times);
  if (result) applyChordEdit(result, 'paste');
}

/** Lays `pattern` from the beat nearest to `t` (a similar passage clicked). */
export function applyPatternAt(pattern: Pattern, t: number): void {
  const song = editedSong();
  const result = song && pastePattern(song.current.chords, pattern, t, song.current.beat_times);
  if (result) applyChordEdit(result, 'apply similar');
}

/** Gives one chord a new root and quality (the chord picker). */
export function editChord(index: number, root: string, quality: string): void {
  const song = editedSong();
  const result = song && withChordReplaced(song.current.chords, index, root, quality);
  if (result) applyChordEdit(result, 'edit chord');
}

/**
 * Puts the detected chord back at `index`. A pending save goes first, so it cannot land
 * after the revert; the chords shown are then loaded again.
 */
export async function revertChord(index: number): Promise<void> {
  const songId = get(selectedSongId);
  if (songId === null) return;
  const song = editedSong();
  if (song) pushHistory(song.current.chords, 'revert chord');
  await flushSave();
  try {
    await sendRevert(songId, index);
    if (get(selectedSongId) === songId) await reloadAnalysis();
  } catch (error) {
    pageLog('error', 'timeline', 'revert_chord failed:', error);
  }
}

/**
 * Discards every edit of the selected song once the user agrees. The chords before it stay
 * on the undo stack. A pending save goes first; a reply for a song no longer selected is dropped.
 */
export async function restoreOriginalChords(): Promise<void> {
  const song = editedSong();
  if (!song?.current.has_original_chords) return;
  const { songId } = song;
  try {
    if (!(await dialog.ask(RESTORE_QUESTION)) || get(selectedSongId) !== songId) return;
    await flushSave();
    const reply = await sendRestore(songId);
    const now = editedSong();
    if (now?.songId !== songId) return;
    pushHistory(now.current.chords, 'restore original');
    setAnalysisLocal(reply, { fromBackEnd: true });
  } catch (error) {
    pageLog('error', 'timeline', 'restore_original_chords failed:', error);
  }
}
