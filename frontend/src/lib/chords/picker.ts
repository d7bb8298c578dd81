// The chord picker's choices, and how a chord heard at the current transposition maps to the
// root that is stored.
import { SHARP_NAMES } from './names';
import { sharpRootName, transposeRootName } from './display';

/** The root buttons, sharp names from C. */
export const PICKER_ROOTS: readonly string[] = SHARP_NAMES;

/** The quality buttons: their label and the quality each stands for. */
export const PICKER_QUALITIES: readonly { label: string; quality: string }[] = [
  { label: 'maj', quality: '' },
  { label: 'min', quality: 'm' },
  { label: '7', quality: '7' },
  { label: 'm7', quality: 'm7' },
  { label: 'maj7', quality: 'maj7' },
  { label: 'dim', quality: 'dim' },
  { label: 'aug', quality: 'aug' },
  { label: 'sus2', quality: 'sus2' },
  { label: 'sus4', quality: 'sus4' },
  { label: '6', quality: '6' },
  { label: 'm6', quality: 'm6' },
  { label: 'm7b5', quality: 'm7b5' },
];

const movedSharpRoot = (root: string, semitones: number): string =>
  sharpRootName(transposeRootName(root, semitones)) || root;

/** The root the picker shows for a stored root: as heard, with a sharp name. */
export const heardRoot = (storedRoot: string, semitones: number): string => movedSharpRoot(storedRoot, semitones);

/** The root stored for a root picked as heard. */
export const storedRoot = (pickedRoot: string, semitones: number): string => movedSharpRoot(pickedRoot, -semitones);
