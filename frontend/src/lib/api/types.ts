// The records the back end answers and sends, as the page receives them (JSON, snake_case).

/** A song's processing state in the library. */
export type SongStatus = 'importing' | 'separating' | 'analyzing' | 'ready' | 'error' | (string & {});

/** One row of the library list; newest import first. */
export interface SongSummary {
  id: number;
  title: string;
  key: string | null;
  bpm: number | null;
  duration_sec: number | null;
  status: SongStatus;
  /** Why the song failed; sent only for a song that has a reason. */
  error_message?: string;
}

/** One chord as the page shows and edits it: a root ("C#", or "N" for no chord) and a quality suffix. */
export interface ChordDto {
  start_sec: number;
  end_sec: number;
  root: string;
  quality: string;
  confidence: number | null;
}

/** The selected song as the page shows it. */
export interface SongAnalysis {
  title: string;
  key: string | null;
  key_root_pc: number | null;
  key_scale: string | null;
  key_confidence: number | null;
  bpm: number | null;
  duration_sec: number | null;
  chords: ChordDto[];
  beat_times: number[];
  downbeat_times: number[];
  count_in_bars: number;
  has_original_chords: boolean;
  pitch_semitones: number;
  /** The detected chords kept for the song, re-cut at the beats as `chords`; null when none are kept or readable. */
  original_chords?: ChordDto[] | null;
}

/** Full paths of a song's two stems, and its duration in seconds. */
export interface StemPaths {
  vocals: string;
  instrumental: string;
  duration_sec: number | null;
}

/** Which separation and chord back ends have their models installed. */
export interface BackendAvailability {
  demucs: boolean;
  spleeter: boolean;
  btc_chord: boolean;
}

/** A passage similar to the query: beats from `start_beat` up to `end_beat` (exclusive), best first. */
export interface SimilarRange {
  start_beat: number;
  end_beat: number;
  similarity: number | null;
}

export type SeparationBackend = 'demucs' | 'spleeter';
export type ChordBackend = 'crema' | 'btc';
export type ReprocessScope = 'analysis' | 'stems';
export type LogLevel = 'trace' | 'debug' | 'info' | 'warn' | 'error';

/** Payloads of the job events. */
export interface ImportProgressEvent {
  job_id: number;
  stage: string;
  percent: number | null;
  message: string;
}
export interface ImportDoneEvent {
  job_id: number;
  song_id: number;
}
export interface ImportErrorEvent {
  job_id: number;
  message: string;
}
export interface ImportCancelledEvent {
  job_id: number;
}
export interface ReprocessProgressEvent {
  job_id: number;
  song_id: number;
  stage: string;
  engine: string | null;
  percent: number | null;
  message: string;
  scope: ReprocessScope;
}
export interface ReprocessDoneEvent {
  job_id: number;
  song_id: number;
}
export interface ReprocessErrorEvent {
  job_id: number;
  song_id: number;
  message: string;
}
export interface ReprocessCancelledEvent {
  job_id: number;
  song_id: number;
}
