// The chords as the timeline shows them: labels as heard, coloured by their function in the key.
import type { SongAnalysis } from '../api';
import { displayLabel, harmonicFunction, isNoChord, transposeLabel, type HarmonicFunction } from '../chords';

export interface DisplayChord {
  /** Empty for no chord. */
  label: string;
  /** From the stored label, neither simplified nor transposed. */
  fn: HarmonicFunction;
  startSec: number;
  endSec: number;
  /** The position in the analysis's chord list. */
  index: number;
  root: string;
  quality: string;
}

export function displayChords(analysis: SongAnalysis | null, simplify: boolean, semitones: number): DisplayChord[] {
  if (!analysis) return [];
  return analysis.chords.map((chord, index) => {
    const noChord = isNoChord(chord.root);
    const shown = displayLabel(chord.root, chord.quality, simplify);
    return {
      label: noChord ? '' : semitones === 0 ? shown : transposeLabel(shown, semitones),
      fn: noChord ? 'none' : harmonicFunction(chord.root + chord.quality, analysis.key_root_pc, analysis.key_scale),
      startSec: chord.start_sec,
      endSec: chord.end_sec,
      index,
      root: chord.root,
      quality: chord.quality,
    };
  });
}
