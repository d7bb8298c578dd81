// Saving the edited chord list: one pending save at a time, sent 400 ms after the last edit.
import { saveChords, type ChordDto } from '../api';
import { pageLogVerbatim } from '../page-log';
import { noteOriginalChordsKept } from '../stores';

/** How long a save waits for further edits. */
const SAVE_DELAY_MS = 400;

let pending: { songId: number; chords: ChordDto[] } | null = null;
let timer: ReturnType<typeof setTimeout> | undefined;

/** Makes this the pending save (replacing an older one, of any song) and starts the wait anew. */
export function scheduleSave(songId: number, chords: ChordDto[]): void {
  pending = { songId, chords };
  clearTimeout(timer);
  timer = setTimeout(() => void flushSave(), SAVE_DELAY_MS);
}

/**
 * Sends the pending save now. Settles once the back end has answered; after a success the
 * detected chords count as kept. A failure goes to the log and is not retried (the next edit
 * saves the whole list again).
 */
export function flushSave(): Promise<void> {
  clearTimeout(timer);
  timer = undefined;
  if (!pending) return Promise.resolve();
  const { songId, chords } = pending;
  pending = null;
  return saveChords(songId, chords).then(
    () => noteOriginalChordsKept(songId),
    (error: unknown) => pageLogVerbatim('error', 'editing', '[chordMutations] save_chords failed:', error),
  );
}
