// Chord editing state shared by the chord views, the key bindings and the edit history.
import { writable } from 'svelte/store';

/** Whether chord editing is on. */
export const editMode = writable(false);

/** An inclusive range of chord indices, `from` ≤ `to`. */
export interface ChordRange {
  from: number;
  to: number;
}

/** The selected chords, or null. */
export const selectionRange = writable<ChordRange | null>(null);

/** Whether the edit history can undo. */
export const canUndo = writable(false);
