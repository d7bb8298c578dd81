// The chord grid's cells: one per beat, each naming the chord that covers it.
import type { ChordDto, SongAnalysis } from '../api';
import { displayLabel, harmonicFunction, isNoChord, transposeLabel, type HarmonicFunction } from '../chords';

export interface GridCell {
  beatIdx: number;
  /** The beat's time in seconds. */
  time: number;
  /** The chord's label where it starts, "·" where it goes on, "—" for no chord. */
  label: string;
  fn: HarmonicFunction;
  /** True where a chord starts (a gap never starts). */
  isStart: boolean;
  /** True for gaps and no-chord roots. */
  isNoChord: boolean;
}

export type GridSource = Pick<SongAnalysis, 'beat_times' | 'chords' | 'key_root_pc' | 'key_scale'>;

/** The first chord whose end is later than `time`, when it has started by then. */
function coveringChord(chords: readonly ChordDto[], time: number): ChordDto | null {
  const chord = chords.find((c) => c.end_sec > time);
  return chord && chord.start_sec <= time ? chord : null;
}

/**
 * One cell per beat of `source`, labelled as the user hears the chords: simplified on request
 * and moved by `semitones`. The function colour follows the stored chord in the song's key.
 */
export function gridCells(source: GridSource | null, simplify: boolean, semitones: number): GridCell[] {
  if (!source) return [];
  let previousStart: number | null = null;
  return source.beat_times.map((time, beatIdx) => {
    const chord = coveringChord(source.chords, time);
    const start = chord?.start_sec ?? null;
    const isStart = chord !== null && start !== previousStart;
    previousStart = start;
    if (!chord) return { beatIdx, time, label: '—', fn: 'none', isStart, isNoChord: true };
    const noChord = isNoChord(chord.root);
    const shown = displayLabel(chord.root, chord.quality, simplify);
    const label = !isStart ? '·' : noChord ? '—' : semitones === 0 ? shown : transposeLabel(shown, semitones);
    const fn = harmonicFunction(chord.root + chord.quality, source.key_root_pc, source.key_scale);
    return { beatIdx, time, label, fn, isStart, isNoChord: noChord };
  });
}
