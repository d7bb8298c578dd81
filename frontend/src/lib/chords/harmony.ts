// A chord's harmonic function in the song's key, and the colour the chord views give it.
import { isNoChord, pitchClass } from './names';

export type HarmonicFunction = 'tonic' | 'dominant' | 'subdominant' | 'bII' | 'diatonic' | 'out' | 'none';

export const FUNCTION_COLOURS: Readonly<Record<HarmonicFunction, string>> = {
  tonic: '#4682c8',
  dominant: '#c84646',
  subdominant: '#50b450',
  bII: '#dc9628',
  diatonic: '#a064c8',
  out: '#787890',
  none: '#3c3c46',
};

/** Pitch classes of each scale above its tonic. */
export const SCALE_INTERVALS: Readonly<Record<string, readonly number[]>> = {
  Minor: [0, 2, 3, 5, 7, 8, 10],
  'Harmonic Minor': [0, 2, 3, 5, 7, 8, 11],
  Niavent: [0, 2, 3, 6, 7, 8, 11],
  Nikriz: [0, 2, 3, 6, 7, 9, 10],
  Hidjaz: [0, 1, 4, 5, 7, 8, 10],
  Hidjazkar: [0, 1, 4, 5, 7, 8, 11],
  Peiraiotikos: [0, 1, 4, 6, 7, 8, 11],
  Ousak: [0, 1, 3, 5, 7, 8, 10],
  Sabah: [0, 2, 3, 4, 7, 8, 10],
  Major: [0, 2, 4, 5, 7, 9, 11],
  Huzam: [0, 3, 4, 5, 7, 9, 11],
};

/** Root names the classifier reads, exactly as written (upper-case letter). */
const ROOT_PCS: Record<string, number> = {
  C: 0, 'C#': 1, Db: 1, D: 2, 'D#': 3, Eb: 3, E: 4, F: 5, 'F#': 6, Gb: 6, G: 7, 'G#': 8,
  Ab: 8, A: 9, 'A#': 10, Bb: 10, B: 11, 'E#': 5, Fb: 4, 'B#': 0, Cb: 11,
};

/** Without a key: a guess from the label alone. */
function keylessFunction(label: string): HarmonicFunction {
  if (label.toLowerCase().includes('dim')) return 'out';
  if (label.includes('m') && !label.endsWith('aj')) return 'diatonic';
  return 'tonic';
}

/**
 * The function of a stored label (neither simplified nor transposed) in the key on
 * `keyRootPc` with the scale `keyScale`. Only the root decides.
 */
export function harmonicFunction(
  label: string,
  keyRootPc: number | null | undefined,
  keyScale: string | null | undefined,
): HarmonicFunction {
  if (label === '' || isNoChord(label)) return 'none';
  if (keyRootPc == null || !keyScale) return keylessFunction(label);
  const head = label.split('/')[0];
  const accidental = head.charAt(1);
  const rootName = head.charAt(0) + (accidental === '#' || accidental === 'b' ? accidental : '');
  const root = ROOT_PCS[rootName];
  if (root === undefined) return 'none';
  const intervals = SCALE_INTERVALS[keyScale.split('/')[0]];
  if (!intervals) return keylessFunction(label);
  const degree = pitchClass(root - keyRootPc);
  if (degree === 0) return 'tonic';
  if (degree === 7) return 'dominant';
  if (degree === 5) return 'subdominant';
  if (degree === 1) return 'bII';
  return intervals.includes(degree) ? 'diatonic' : 'out';
}
