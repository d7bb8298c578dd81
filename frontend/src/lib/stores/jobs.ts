// The import and reprocess jobs as the page follows them through their events.
import { derived, get, writable, type Readable } from 'svelte/store';
import {
  cancelImport as sendCancelImport,
  cancelReprocess as sendCancelReprocess,
  type ImportDoneEvent,
  type JobEventHandlers,
  type ReprocessDoneEvent,
  type ReprocessScope,
} from '../api';
import { pageLogVerbatim } from '../page-log';
import { loadLibrary } from './library';
import { reloadAnalysis, selectedSongId } from './song';

/** The import job the toast shows. */
export interface ImportEntry {
  jobId: number;
  /** A job stage, or "done", "error", "cancelled". */
  stage: string;
  /** 0..1 */
  percent: number;
  message: string;
  /** True once the user asked to cancel this job. */
  cancelling: boolean;
}

/** One song's reprocess job. */
export interface ReprocessEntry {
  jobId: number;
  songId: number;
  scope: ReprocessScope;
  stage: string;
  engine: string | null;
  /** 0..1 */
  percent: number;
  message: string;
  cancelling: boolean;
}

export const importProgress = writable<ImportEntry | null>(null);

/** What each import job imports, as the user named it: the file's name or the link, by job id. */
export const importSources = writable<ReadonlyMap<number, string>>(new Map());

/** Notes the file's name or the link of an import the program took, for its toast. */
export function noteImportSource(jobId: number, source: string): void {
  importSources.update((sources) => new Map(sources).set(jobId, source));
}
/** The payload of the last "import://done". */
export const importDone = writable<ImportDoneEvent | null>(null);
/** Reprocess entries by song id. */
export const reprocessJobs = writable<ReadonlyMap<number, ReprocessEntry>>(new Map());
/** The payload of the last "reprocess://done". */
export const reprocessDone = writable<ReprocessDoneEvent | null>(null);

/** The reprocess entry of a song, or null (also for no song). */
export function reprocessJobStore(songId: Readable<number | null>): Readable<ReprocessEntry | null> {
  return derived([reprocessJobs, songId], ([jobs, id]) => (id === null ? null : (jobs.get(id) ?? null)));
}

/** A reprocess that still runs (also while it shows its cancellation): neither done nor failed. */
export const isReprocessRunning = (entry: ReprocessEntry): boolean => entry.stage !== 'done' && entry.stage !== 'error';

/** The selected song's reprocess entry. */
export const selectedReprocessJob = reprocessJobStore(selectedSongId);

/** How long finished, cancelled and failed jobs stay shown. */
export const JOB_CLEAR_MS = 900;
/** How often the list loads again while an import runs its long steps. */
export const IMPORT_LIST_MS = 2000;
/** The import stages the song's row exists in: the program stores it as separation starts. */
const ROW_STAGES: readonly string[] = ['separating', 'analyzing'];
export const REPROCESS_ERROR_MS = 4 * JOB_CLEAR_MS;

function showImport(jobId: number, entry: Omit<ImportEntry, 'jobId' | 'cancelling'>, clearAfterMs?: number) {
  const before = get(importProgress);
  importProgress.set({ jobId, ...entry, cancelling: before?.jobId === jobId && before.cancelling });
  if (clearAfterMs !== undefined) {
    setTimeout(() => {
      if (get(importProgress)?.jobId === jobId) importProgress.set(null);
    }, clearAfterMs);
  }
}

function setReprocess(songId: number, entry: ReprocessEntry | null) {
  reprocessJobs.update((jobs) => {
    const next = new Map(jobs);
    if (entry) next.set(songId, entry);
    else next.delete(songId);
    return next;
  });
}

function removeReprocessLater(songId: number, stillOurs: (entry: ReprocessEntry) => boolean, afterMs: number) {
  setTimeout(() => {
    const entry = get(reprocessJobs).get(songId);
    if (entry && stillOurs(entry)) setReprocess(songId, null);
  }, afterMs);
}

const isSelected = (songId: number) => get(selectedSongId) === songId;

// The list shows an imported song with its chip while the import runs: the program sends no
// event between the start of the separation and the end, so the list is loaded again now and
// then until every import in those steps has ended.
const importsWithRows = new Set<number>();
let listTimer: ReturnType<typeof setInterval> | null = null;

function followImportRows(jobId: number, stage: string) {
  const ended = stage === 'done' || stage === 'error' || stage === 'cancelled';
  if (ROW_STAGES.includes(stage) && !importsWithRows.has(jobId)) {
    importsWithRows.add(jobId);
    void loadLibrary();
  } else if (ended || !ROW_STAGES.includes(stage)) {
    importsWithRows.delete(jobId);
  }
  if (importsWithRows.size > 0 && listTimer === null) listTimer = setInterval(() => void loadLibrary(), IMPORT_LIST_MS);
  if (importsWithRows.size === 0 && listTimer !== null) {
    clearInterval(listTimer);
    listTimer = null;
  }
}

/** What each job event does to the stores; subscribed once when the page starts. */
export const jobEventHandlers: JobEventHandlers = {
  'import://progress': ({ job_id, stage, percent, message }) => {
    showImport(job_id, { stage, percent: percent ?? 0, message });
    followImportRows(job_id, stage);
  },
  'import://done': (payload) => {
    showImport(payload.job_id, { stage: 'done', percent: 1, message: 'Import complete' }, JOB_CLEAR_MS);
    followImportRows(payload.job_id, 'done');
    // A song selected while it was imported shows what the import made of it.
    if (isSelected(payload.song_id)) void reloadAnalysis();
    importDone.set(payload);
    void loadLibrary(payload.song_id);
  },
  // A failure stays until the user dismisses it (or a newer import shows): it has to be read.
  'import://error': ({ job_id, message }) => {
    showImport(job_id, { stage: 'error', percent: 0, message });
    followImportRows(job_id, 'error');
    // The failed song's row changed: the list shows it at once.
    void loadLibrary();
  },
  'import://cancelled': ({ job_id }) => {
    showImport(job_id, { stage: 'cancelled', percent: 0, message: 'Import cancelled' }, JOB_CLEAR_MS);
    followImportRows(job_id, 'cancelled');
    // A cancelled import takes its song's row back out.
    void loadLibrary();
  },

  'reprocess://progress': ({ job_id, song_id, stage, engine, percent, message, scope }) => {
    const before = get(reprocessJobs).get(song_id);
    setReprocess(song_id, {
      jobId: job_id,
      songId: song_id,
      scope,
      stage,
      engine: engine ?? null,
      percent: percent ?? 0,
      message,
      cancelling: before?.jobId === job_id && before.cancelling,
    });
  },
  'reprocess://done': (payload) => {
    reprocessDone.set(payload);
    void loadLibrary();
    if (isSelected(payload.song_id)) void reloadAnalysis();
    removeReprocessLater(payload.song_id, (entry) => entry.jobId === payload.job_id, JOB_CLEAR_MS);
  },
  'reprocess://error': ({ job_id, song_id, message }) => {
    const before = get(reprocessJobs).get(song_id);
    setReprocess(song_id, {
      jobId: before?.jobId ?? job_id,
      songId: song_id,
      scope: before?.scope ?? 'analysis',
      stage: 'error',
      engine: null,
      percent: 0,
      message,
      cancelling: false,
    });
    void loadLibrary();
    removeReprocessLater(song_id, (entry) => entry.stage === 'error', REPROCESS_ERROR_MS);
  },
  'reprocess://cancelled': ({ job_id, song_id }) => {
    if (isSelected(song_id)) void reloadAnalysis();
    const before = get(reprocessJobs).get(song_id);
    setReprocess(song_id, {
      jobId: job_id,
      songId: song_id,
      scope: before?.scope ?? 'analysis',
      stage: 'cancelled',
      engine: null,
      percent: 0,
      message: 'Reprocess cancelled',
      cancelling: false,
    });
    removeReprocessLater(song_id, (entry) => entry.jobId === job_id, JOB_CLEAR_MS);
  },
};

/** The toast's cancel: marks the shown job as cancelling and asks the back end to stop it. */
export function cancelImport(jobId: number): void {
  const entry = get(importProgress);
  if (entry?.jobId === jobId) importProgress.set({ ...entry, cancelling: true });
  sendCancelImport(jobId).catch((error) => pageLogVerbatim('error', 'jobs', 'cancel_import failed', error));
}

/** The failed import's toast goes when the user dismisses it. */
export function dismissImport(jobId: number): void {
  if (get(importProgress)?.jobId === jobId) importProgress.set(null);
}

/** The reprocess bar's cancel: marks every entry of the job as cancelling and asks the back end to stop it. */
export function cancelReprocess(jobId: number): void {
  reprocessJobs.update(
    (jobs) =>
      new Map([...jobs].map(([songId, entry]) => [songId, entry.jobId === jobId ? { ...entry, cancelling: true } : entry])),
  );
  sendCancelReprocess(jobId).catch((error) => pageLogVerbatim('error', 'jobs', 'cancel_reprocess failed', error));
}
