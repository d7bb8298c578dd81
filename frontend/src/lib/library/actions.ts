// The song menu's actions on a song: the title a rename starts from, a reprocess, and a delete.
import { deleteSong, listSongs, reprocessSong, type ChordBackend, type ReprocessScope, type SeparationBackend } from '../api';
import { pageLog, pageLogVerbatim } from '../page-log';
import { errorText } from '../shell';
import { announceLibraryChanged, selectedSongId } from '../stores';

/** The models a reprocess asks for; the separation counts only when the stems are redone. */
export interface BackendChoice {
  separation: SeparationBackend | null;
  chords: ChordBackend;
}

/** The song's title as the library lists it; empty when the list cannot be read or lacks the song. */
export async function listedTitle(songId: number | null): Promise<string> {
  const songs = await listSongs().catch(() => []);
  return songs.find((song) => song.id === songId)?.title ?? '';
}

/** Starts a reprocess of the song; resolves to whether the program took it. */
export async function reprocessWith(songId: number, scope: ReprocessScope, picked: BackendChoice): Promise<boolean> {
  try {
    await reprocessSong(songId, scope, scope === 'stems' ? picked.separation : null, picked.chords);
    return true;
  } catch (error) {
    pageLog('error', 'song-menu', 'reprocess failed:', error);
    return false;
  }
}

/**
 * Deletes the song. Resolves to null once it is gone (nothing is selected then, and the
 * library loads again), or to the text that tells the user why not.
 */
export async function deleteAndDeselect(songId: number): Promise<string | null> {
  try {
    await deleteSong(songId);
  } catch (error) {
    pageLogVerbatim('error', 'song-menu', 'delete failed', error);
    return errorText(error);
  }
  selectedSongId.set(null);
  announceLibraryChanged();
  return null;
}
