// The chip beside a song's title: its processing state, or a running reprocess.
import type { SongSummary } from '../api';
import { isReprocessRunning, type ReprocessEntry } from '../stores';

export interface SongChip {
  text: string;
  tone: 'status' | 'failed' | 'reprocessing';
  /** The running job's message, or why the song failed, shown as the chip's tooltip. */
  tooltip: string | null;
}

const STATUS_TEXTS: Record<string, string | null> = {
  importing: 'Importing',
  separating: 'Separating',
  analyzing: 'Analyzing',
  error: 'Failed',
  ready: null,
};

/** The statuses of a song whose import or reprocess runs. */
const PROCESSING: readonly string[] = ['importing', 'separating', 'analyzing'];

/** A running reprocess wins over the song's status; a ready song shows none. */
export function songChip(
  status: string,
  reprocess: ReprocessEntry | null | undefined,
  errorMessage: string | null = null,
): SongChip | null {
  if (reprocess && isReprocessRunning(reprocess)) {
    const text = reprocess.scope === 'analysis' ? 'Reanalyzing' : 'Reprocessing';
    return { text, tone: 'reprocessing', tooltip: reprocess.message };
  }
  const text = Object.hasOwn(STATUS_TEXTS, status) ? STATUS_TEXTS[status] : status;
  if (!text) return null;
  const failed = status === 'error';
  return { text, tone: failed ? 'failed' : 'status', tooltip: failed ? errorMessage : null };
}

/**
 * What the transport says when the selected song's stems cannot be loaded: why a failed song
 * failed, that a song still being processed is not ready yet, or else the loading error.
 */
export function unplayableText(song: Pick<SongSummary, 'status' | 'error_message'> | null, stemsError: string): string {
  if (song?.status === 'error' && song.error_message) return `Failed: ${song.error_message}`;
  if (song && PROCESSING.includes(song.status)) return `${STATUS_TEXTS[song.status]}… it plays once it is ready`;
  return `Stems unavailable: ${stemsError}`;
}
