// Pitch names and chord roots.

export const SHARP_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;
export const FLAT_NAMES = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'Gb', 'G', 'Ab', 'A', 'Bb', 'B'] as const;

/** Roots that mean "no chord". */
export const NO_CHORD_ROOTS: readonly string[] = ['N', 'NC', 'X'];

const LETTER_PCS: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

/** A pitch class taken into 0..11. */
export const pitchClass = (n: number): number => ((n % 12) + 12) % 12;

/** True for a label whose root means "no chord" ("N", "NC", "X"). */
export const isNoChord = (label: string): boolean => NO_CHORD_ROOTS.includes(label.split('/')[0]);

/**
 * The root at the start of a label: its pitch class and its length in characters. The letter
 * may be lower case; a following "#" raises it and "b" lowers it (so Cb is 11).
 */
export function parseRoot(label: string): { pc: number; length: number } | null {
  const letter = LETTER_PCS[label.charAt(0).toUpperCase()];
  if (letter === undefined) return null;
  const accidental = label.charAt(1);
  if (accidental === '#') return { pc: pitchClass(letter + 1), length: 2 };
  if (accidental === 'b') return { pc: pitchClass(letter - 1), length: 2 };
  return { pc: letter, length: 1 };
}
