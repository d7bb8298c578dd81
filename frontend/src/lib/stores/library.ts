// The library list as the sidebar shows it, and when it is loaded again.
import { get, writable } from 'svelte/store';
import { listSongs, type SongSummary } from '../api';
import { errorText } from '../shell';
import { selectedSongId } from './song';

/** The last list received, in the order received. */
export const songList = writable<SongSummary[]>([]);
/** True until the first load has ended, successfully or not. */
export const libraryLoading = writable(true);
/** The text of the last failed load, cleared by the next successful one. */
export const libraryError = writable<string | null>(null);

/** Dispatched on the window (a plain Event) after a rename or a delete; the list then loads again. */
export const LIBRARY_CHANGED = 'kivo:library-changed';

/** Tells the page the library changed (after a rename or a delete). */
export const announceLibraryChanged = (): void => void window.dispatchEvent(new Event(LIBRARY_CHANGED));

/**
 * Asks for the list. On the reply, selects `selectId` when the list holds it, else the first
 * song when none is selected. Loads are not coalesced: each reply is applied as it arrives.
 */
export async function loadLibrary(selectId?: number): Promise<void> {
  try {
    const songs = await listSongs();
    songList.set(songs);
    libraryError.set(null);
    if (selectId !== undefined && songs.some((song) => song.id === selectId)) selectedSongId.set(selectId);
    else if (songs.length > 0 && get(selectedSongId) === null) selectedSongId.set(songs[0].id);
  } catch (error) {
    libraryError.set(errorText(error));
  } finally {
    libraryLoading.set(false);
  }
}
