// One wrapper per back-end command the page sends. Each resolves to the reply or rejects
// with the command's error text. The page never sends update_chord.
import { invoke } from '../shell';
import type {
  BackendAvailability,
  ChordBackend,
  ChordDto,
  LogLevel,
  ReprocessScope,
  SeparationBackend,
  SimilarRange,
  SongAnalysis,
  SongSummary,
  StemPaths,
} from './types';

export const listSongs = () => invoke<SongSummary[]>('list_songs');

export const getSongAnalysis = (songId: number) => invoke<SongAnalysis>('get_song_analysis', { songId });

export const getStemUrls = (songId: number) => invoke<StemPaths>('get_stem_urls', { songId });

export const getBackendAvailability = () => invoke<BackendAvailability>('get_backend_availability');

export const renameSong = (songId: number, newTitle: string) => invoke<null>('rename_song', { songId, newTitle });

export const deleteSong = (songId: number) => invoke<null>('delete_song', { songId });

/** Answers the job id; the job is followed through the "reprocess://" events. */
export const reprocessSong = (
  songId: number,
  scope: ReprocessScope,
  backend: SeparationBackend | null,
  chordBackend: ChordBackend,
) => invoke<number>('reprocess_song', { songId, scope, backend, chordBackend });

export const cancelReprocess = (jobId: number) => invoke<null>('cancel_reprocess', { jobId });

/** Answers the job id; the job is followed through the "import://" events. */
export const importFile = (path: string, backend: SeparationBackend | null) =>
  invoke<number>('import_file', { path, backend });

export const importYoutube = (url: string, backend: SeparationBackend | null) =>
  invoke<number>('import_youtube', { url, backend });

export const cancelImport = (jobId: number) => invoke<null>('cancel_import', { jobId });

export const saveChords = (songId: number, chords: ChordDto[]) =>
  invoke<SongAnalysis>('save_chords', { songId, chords });

export const revertChord = (songId: number, chordIndex: number) => invoke<null>('revert_chord', { songId, chordIndex });

export const restoreOriginalChords = (songId: number) => invoke<SongAnalysis>('restore_original_chords', { songId });

export const savePitch = (songId: number, semitones: number) => invoke<null>('save_pitch', { songId, semitones });

export const saveCountIn = (songId: number, bars: number) => invoke<null>('save_count_in', { songId, bars });

export const computeBeatChroma = (songId: number) => invoke<null>('compute_beat_chroma', { songId });

export const findSimilarRanges = (songId: number, queryStartBeat: number, queryEndBeat: number, threshold: number) =>
  invoke<SimilarRange[]>('find_similar_ranges', { songId, queryStartBeat, queryEndBeat, threshold });

/** Writes the diagnostics zip where the back end chooses; answers its path. */
export const exportDiagnostics = () => invoke<string>('export_diagnostics', { targetPath: null });

export const logFromFrontend = (level: LogLevel, target: string, message: string) =>
  invoke<null>('log_from_frontend', { level, target, message });
