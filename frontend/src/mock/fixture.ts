// The one song every page test and the development server start from: 120 BPM, sixteen
// beats over eight seconds (the length of the generated stems, tests/fixtures/stems.ts),
// A minor, with a chord of each harmonic function and a stretch of no chord.
import type { ChordDto, SongAnalysis } from '../lib/api';

/** A chord as the back end sends it (no confidence). */
export const chord = (start_sec: number, end_sec: number, root: string, quality = ''): ChordDto => ({
  start_sec,
  end_sec,
  root,
  quality,
  confidence: null,
});

export const FIXTURE_SONG: SongAnalysis = {
  title: 'Fixture Song',
  key: 'A minor',
  key_root_pc: 9,
  key_scale: 'Harmonic Minor',
  key_confidence: 72.6,
  bpm: 120,
  duration_sec: 8,
  chords: [
    chord(0, 2, 'A', 'm'),
    chord(2, 3, 'F', 'maj7'),
    chord(3, 4, 'D', 'm7'),
    chord(4, 6, 'E', '7'),
    chord(6, 7, 'A#'),
    chord(7, 8, 'N'),
  ],
  beat_times: Array.from({ length: 16 }, (_, i) => i * 0.5),
  downbeat_times: [],
  count_in_bars: 0,
  has_original_chords: false,
  pitch_semitones: 0,
};
