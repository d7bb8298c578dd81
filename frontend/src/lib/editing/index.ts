// Chord editing: the selection, the edits with their history, the clipboard and the save.
import { clearHistory } from './history';
import { flushSave } from './save';

export { applyChordEdit, canRedo, redoEdit, undoEdit, type EditOptions } from './history';
export {
  RESTORE_QUESTION,
  applyPatternAt,
  chordClipboard,
  copySelection,
  cutSelection,
  editChord,
  pasteAt,
  restoreOriginalChords,
  revertChord,
  splitAt,
  toggleEditMode,
} from './operations';
export { flushSave } from './save';
export { clearSelection, extendSelection, mergeAfterRangeSelection, selectAlone, selectRangeByTime } from './selection';

/** Another song is selected: the previous song's pending save goes out under its own id, and the history empties. */
export function leaveSong(): void {
  void flushSave();
  clearHistory();
}
