// The chip beside a song's title: its processing state, or a running reprocess.
import { isReprocessRunning, type ReprocessEntry } from '../stores';

export interface SongChip {
  text: string;
  tone: 'status' | 'failed' | 'reprocessing';
  /** The running job's message, shown as the chip's tooltip. */
  tooltip: string | null;
}

const STATUS_TEXTS: Record<string, string | null> = {
  importing: 'Importing',
  separating: 'Separating',
  analyzing: 'Analyzing',
  error: 'Failed',
  ready: null,
};

/** A running reprocess wins over the song's status; a ready song shows none. */
export function songChip(status: string, reprocess: ReprocessEntry | null | undefined): SongChip | null {
  if (reprocess && isReprocessRunning(reprocess)) {
    const text = reprocess.scope === 'analysis' ? 'Reanalyzing' : 'Reprocessing';
    return { text, tone: 'reprocessing', tooltip: reprocess.message };
  }
  const text = Object.hasOwn(STATUS_TEXTS, status) ? STATUS_TEXTS[status] : status;
  if (!text) return null;
  return { text, tone: status === 'error' ? 'failed' : 'status', tooltip: null };
}
