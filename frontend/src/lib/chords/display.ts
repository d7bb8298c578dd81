// How a chord is shown: simplified to a triad on request, transposed with a sharp or flat name.
import { FLAT_NAMES, SHARP_NAMES, isNoChord, parseRoot, pitchClass } from './names';

export type TriadQuality = '' | 'm' | 'dim' | 'aug';

const SIMPLIFIED: Record<string, TriadQuality> = {
  '': '',
  m: 'm',
  dim: 'dim',
  aug: 'aug',
  dim7: 'dim',
  m7b5: 'dim',
  m7: 'm',
  m6: 'm',
  mMaj7: 'm',
  maj7: '',
  '7': '',
  '6': '',
  sus2: '',
  sus4: '',
  '5': '',
};

/** The triad a quality reduces to; a slash bass is dropped. */
export function simplifyQuality(quality: string): TriadQuality {
  const head = quality.split('/')[0];
  const known = SIMPLIFIED[head];
  if (known !== undefined) return known;
  if (head.startsWith('m') && !head.startsWith('maj')) return 'm';
  if (head.startsWith('dim')) return 'dim';
  if (head.startsWith('aug')) return 'aug';
  return '';
}

/** The label the views show for a stored root and quality. */
export function displayLabel(root: string, quality: string, simplify: boolean): string {
  return root + (simplify ? simplifyQuality(quality) : quality);
}

/**
 * The root of `label` moved by `semitones`, named from the flat table when moving down and
 * from the sharp table otherwise; null when the label has no root to move.
 */
function movedRoot(label: string, semitones: number): { name: string; length: number } | null {
  if (label === '' || isNoChord(label)) return null;
  const root = parseRoot(label);
  if (!root) return null;
  const pc = pitchClass(root.pc + semitones);
  return { name: semitones < 0 ? FLAT_NAMES[pc] : SHARP_NAMES[pc], length: root.length };
}

/** A label transposed; the quality and any slash bass follow unchanged. */
export function transposeLabel(label: string, semitones: number): string {
  const moved = movedRoot(label, semitones);
  return moved ? moved.name + label.slice(moved.length) : label;
}

/** The transposed root name alone ("" for an empty label; no-chord and unreadable labels unchanged). */
export function transposeRootName(label: string, semitones: number): string {
  return movedRoot(label, semitones)?.name ?? label;
}

/** The label's root as a sharp name ("" for an empty label; no-chord and unreadable labels unchanged). */
export function sharpRootName(label: string): string {
  return transposeRootName(label, 0);
}
