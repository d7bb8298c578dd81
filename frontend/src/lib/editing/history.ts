// The page's chord edits: every change of the chord list goes through applyChordEdit, onto
// the edit history, into the analysis shown, and into the pending save.
import { get, writable, type Readable } from 'svelte/store';
import { copyChords, EditHistory, mergeEqualNeighbours, type HistoryEntry } from '../chords';
import type { ChordDto, SongAnalysis } from '../api';
import { analysis, canUndo, selectedSongId, setAnalysisLocal } from '../stores';
import { scheduleSave } from './save';

const history = new EditHistory();
const redoable = writable(false);

/** Whether the edit history can redo. */
export const canRedo: Readable<boolean> = { subscribe: redoable.subscribe };

function historyChanged(): void {
  canUndo.set(history.canUndo);
  redoable.set(history.canRedo);
}

/** The selected song and its analysis, when both are there. */
export function editedSong(): { songId: number; current: SongAnalysis } | null {
  const songId = get(selectedSongId);
  const current = get(analysis);
  return songId === null || !current ? null : { songId, current };
}

/** Puts a record of the current chords onto the undo stack. */
export function pushHistory(chords: readonly ChordDto[], label: string): void {
  history.push({ chords: copyChords(chords), label });
  historyChanged();
}

/** Shows `chords` as the selected song's chords at once and saves them shortly. */
function showAndSave(songId: number, current: SongAnalysis, chords: ChordDto[]): void {
  setAnalysisLocal({ ...current, chords });
  scheduleSave(songId, chords);
}

export interface EditOptions {
  /** No history entry (the merge after a range selection). */
  skipHistory?: boolean;
  /** Equal neighbours stay apart (splits). */
  skipMerge?: boolean;
}

/** The one way an edit changes the chords; nothing happens without a song and its analysis. */
export function applyChordEdit(list: readonly ChordDto[], label: string, options: EditOptions = {}): void {
  const song = editedSong();
  if (!song) return;
  if (!options.skipHistory) pushHistory(song.current.chords, label);
  const next = copyChords(options.skipMerge ? list : mergeEqualNeighbours(list));
  showAndSave(song.songId, song.current, next);
}

/** Takes a step from one stack, keeping the current chords on the other. */
function step(take: () => HistoryEntry | null, keep: (entry: HistoryEntry) => void): void {
  const song = editedSong();
  if (!song) return;
  const entry = take();
  if (!entry) return;
  keep({ chords: copyChords(song.current.chords), label: entry.label });
  historyChanged();
  showAndSave(song.songId, song.current, copyChords(entry.chords));
}

export function undoEdit(): void {
  step(
    () => history.undo(),
    (entry) => history.pushRedo(entry),
  );
}

export function redoEdit(): void {
  step(
    () => history.redo(),
    (entry) => history.pushUndoRaw(entry),
  );
}

/** Empties the history (another song was selected). */
export function clearHistory(): void {
  history.clear();
  historyChanged();
}
