// Renaming a song from the sidebar or the song menu.
import { renameSong } from '../api';
import { pageLog } from '../page-log';
import { errorText } from '../shell';
import { announceLibraryChanged, noteTitleChanged } from '../stores';

/** Shown, without asking the program, for a title of white space only. */
const EMPTY_TITLE_TEXT = 'Title must not be empty';

/**
 * Renames the song to the trimmed draft. Resolves to null once the program took it (the
 * library then loads again), or to the text that tells the user why not.
 */
export async function renameTo(songId: number, draft: string): Promise<string | null> {
  const title = draft.trim();
  if (title === '') return EMPTY_TITLE_TEXT;
  try {
    await renameSong(songId, title);
  } catch (error) {
    pageLog('error', 'library', 'rename failed:', error);
    return errorText(error);
  }
  noteTitleChanged(songId, title);
  announceLibraryChanged();
  return null;
}
