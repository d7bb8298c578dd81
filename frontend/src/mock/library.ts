// The back end's library commands over songs held in memory.
import type { BackendAvailability, ChordDto, SimilarRange, SongAnalysis, SongStatus, SongSummary } from '../lib/api';
import { FIXTURE_SONG } from './fixture';
import type { MockShell } from './shell';

/** A song as the mock keeps it. */
export interface MockSong {
  id: number;
  title: string;
  status: SongStatus;
  /** Why the song failed, or null. */
  errorMessage: string | null;
  /** Null for a song without analysis yet. */
  analysis: Omit<SongAnalysis, 'title'> | null;
  /** The detected chords, kept from the first save on. */
  originalChords: ChordDto[] | null;
  /** Whether the stem files exist. */
  stems: boolean;
}

/** What a test may say about a song; the rest comes from the fixture. */
export interface MockSongSeed {
  title?: string;
  status?: SongStatus;
  errorMessage?: string;
  analysis?: Partial<Omit<SongAnalysis, 'title'>> | null;
  /** The detected chords kept for the song, as after an import; none kept when absent. */
  originalChords?: ChordDto[];
  stems?: boolean;
}

/** What a test may set before the page starts, as window.__KIVO_MOCK_SETUP__. */
export interface MockSetup {
  /** The library, newest first; the fixture song alone when absent. */
  songs?: MockSongSeed[];
  availability?: BackendAvailability;
  similarRanges?: SimilarRange[];
}

const MOCK_CACHE = '/home/kivo/Kivo/cache';

const copy = <T>(value: T): T => structuredClone(value);

function song(id: number, seed: MockSongSeed): MockSong {
  const { title, ...analysis } = FIXTURE_SONG;
  return {
    id,
    title: seed.title ?? title,
    status: seed.status ?? 'ready',
    errorMessage: seed.errorMessage ?? null,
    analysis:
      seed.analysis === null
        ? null
        : { ...copy(analysis), ...copy(seed.analysis ?? {}), ...(seed.originalChords ? { has_original_chords: true } : {}) },
    originalChords: seed.originalChords ? copy(seed.originalChords) : null,
    stems: seed.stems ?? true,
  };
}

/** A song row without analysis, as get_song_analysis answers it. */
const unanalysed: Omit<SongAnalysis, 'title'> = {
  key: null,
  key_root_pc: null,
  key_scale: null,
  key_confidence: null,
  bpm: null,
  duration_sec: null,
  chords: [],
  beat_times: [],
  downbeat_times: [],
  count_in_bars: 0,
  has_original_chords: false,
  pitch_semitones: 0,
};

const overlap = (a: ChordDto, b: ChordDto) =>
  Math.max(0, Math.min(a.end_sec, b.end_sec) - Math.max(a.start_sec, b.start_sec));

export class MockLibrary {
  songs: MockSong[];
  availability: BackendAvailability;
  similarRanges: SimilarRange[];
  private nextJobId = 1;

  constructor(setup: MockSetup = {}) {
    this.songs = (setup.songs ?? [{}]).map((seed, i) => song(i + 1, seed));
    this.availability = setup.availability ?? { demucs: true, spleeter: true, btc_chord: true };
    this.similarRanges = setup.similarRanges ?? [];
  }

  /** Adds a song as an import does: newest first. Answers its id. */
  add(seed: MockSongSeed = {}): number {
    const id = Math.max(0, ...this.songs.map((s) => s.id)) + 1;
    this.songs.unshift(song(id, seed));
    return id;
  }

  find(songId: unknown): MockSong {
    const found = this.songs.find((s) => s.id === songId);
    if (!found) throw `song ${songId} not found`;
    return found;
  }

  analysisOf(s: MockSong): SongAnalysis {
    return { title: s.title, ...copy(s.analysis ?? unanalysed), original_chords: s.originalChords && copy(s.originalChords) };
  }

  summaries(): SongSummary[] {
    return this.songs.map((s) => ({
      id: s.id,
      title: s.title,
      key: s.analysis?.key ?? null,
      bpm: s.analysis?.bpm ?? null,
      duration_sec: s.analysis?.duration_sec ?? null,
      status: s.status,
      ...(s.errorMessage === null ? {} : { error_message: s.errorMessage }),
    }));
  }

  stemPath(s: MockSong, name: 'vocals' | 'instrumental'): string {
    return `${MOCK_CACHE}/${String(s.id).padStart(64, '0')}/${name}.flac`;
  }

  /** Answers the page's commands from this library. */
  serve(shell: MockShell): void {
    const analysed = (songId: unknown) => {
      const s = this.find(songId);
      if (!s.analysis) s.analysis = copy(unanalysed);
      return { s, a: s.analysis };
    };
    const job = () => this.nextJobId++;

    shell.handle('list_songs', () => this.summaries());
    shell.handle('get_song_analysis', ({ songId }) => this.analysisOf(this.find(songId)));
    shell.handle('get_stem_urls', ({ songId }) => {
      const s = this.find(songId);
      if (!s.stems) throw `vocals stem missing: ${this.stemPath(s, 'vocals')}`;
      return {
        vocals: this.stemPath(s, 'vocals'),
        instrumental: this.stemPath(s, 'instrumental'),
        duration_sec: s.analysis?.duration_sec ?? null,
      };
    });
    shell.handle('get_backend_availability', () => ({ ...this.availability }));
    shell.handle('rename_song', ({ songId, newTitle }) => {
      const title = String(newTitle ?? '').trim();
      if (!title) throw 'title must not be empty';
      this.find(songId).title = title;
      return null;
    });
    shell.handle('delete_song', ({ songId }) => {
      const s = this.find(songId);
      if (['importing', 'separating', 'analyzing'].includes(s.status)) {
        throw `song is being processed (status = '${s.status}'); cannot delete`;
      }
      this.songs = this.songs.filter((other) => other !== s);
      return null;
    });
    shell.handle('reprocess_song', ({ songId, scope }) => {
      if (scope !== 'analysis' && scope !== 'stems') throw `invalid scope: ${String(scope)}`;
      this.find(songId);
      return job();
    });
    shell.handle('import_file', ({ path }) => {
      if (!path) throw `not a file: ${String(path ?? '')}`;
      return job();
    });
    shell.handle('import_youtube', ({ url }) => {
      if (!String(url ?? '').trim()) throw 'empty url';
      return job();
    });
    shell.handle('cancel_import', () => null);
    shell.handle('cancel_reprocess', () => null);
    shell.handle('save_chords', ({ songId, chords }) => {
      const { s, a } = analysed(songId);
      s.originalChords ??= copy(a.chords);
      a.chords = copy(chords as ChordDto[]);
      a.has_original_chords = true;
      return this.analysisOf(s);
    });
    shell.handle('revert_chord', ({ songId, chordIndex }) => {
      const { s, a } = analysed(songId);
      if (!s.originalChords) throw 'no original_chords snapshot to revert from';
      const target = a.chords[Number(chordIndex)];
      if (!target) throw `chord index ${chordIndex} out of bounds`;
      if (s.originalChords.length === 0) throw 'original chord label missing';
      // The detected chord that overlaps the shown one most (the earliest on ties).
      const original = s.originalChords.reduce((best, c) => (overlap(c, target) > overlap(best, target) ? c : best));
      Object.assign(target, { root: original.root, quality: original.quality });
      return null;
    });
    shell.handle('restore_original_chords', ({ songId }) => {
      const { s, a } = analysed(songId);
      if (!s.originalChords) throw 'no original chords available for this song';
      a.chords = copy(s.originalChords);
      return this.analysisOf(s);
    });
    shell.handle('save_pitch', ({ songId, semitones }) => {
      const value = Number(semitones);
      if (!(value >= -24 && value <= 24)) throw `invalid pitch_semitones: ${semitones}`;
      analysed(songId).a.pitch_semitones = value;
      return null;
    });
    shell.handle('save_count_in', ({ songId, bars }) => {
      const value = Number(bars);
      if (!(value >= 0 && value <= 8)) throw `invalid count_in_bars: ${bars}`;
      analysed(songId).a.count_in_bars = value;
      return null;
    });
    shell.handle('compute_beat_chroma', ({ songId }) => (this.find(songId), null));
    shell.handle('find_similar_ranges', ({ songId }) => (this.find(songId), copy(this.similarRanges)));
    shell.handle('export_diagnostics', () => '/home/kivo/Kivo/kivo-diagnostics.zip');
    shell.handle('log_from_frontend', () => null);
  }
}
