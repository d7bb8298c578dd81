// Starting an import from the import dialog: an audio file or a video link.
import { importFile, importYoutube, type SeparationBackend } from '../api';
import { pageLog } from '../page-log';
import { errorText } from '../shell';
import { noteImportSource } from '../stores';

/** The file's own name, without its folders. */
const fileName = (path: string) => path.split(/[\\/]/).pop() || path;

/**
 * Sends one import and names its source for the job's toast. Resolves to null once the program
 * took it, or to the text that tells the user why not.
 */
async function startImport(send: () => Promise<number>, source: string): Promise<string | null> {
  try {
    noteImportSource(await send(), source);
    return null;
  } catch (error) {
    pageLog('warn', 'import', 'the program refused the import:', error);
    return errorText(error);
  }
}

/** Imports an audio file; its toast names the file without its folders. */
export const importAudioFile = (path: string, separation: SeparationBackend | null) =>
  startImport(() => importFile(path, separation), fileName(path));

/** Imports a video link; its toast names the link. */
export const importVideoLink = (link: string, separation: SeparationBackend | null) =>
  startImport(() => importYoutube(link, separation), link);
