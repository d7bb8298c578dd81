// Chord names as the user sees them: roots, transposition, simplification, harmonic
// function and colour, and the song's key. Pure functions over plain values.
export * from './display';
export * from './harmony';
export * from './key';
export { FLAT_NAMES, NO_CHORD_ROOTS, SHARP_NAMES, isNoChord, parseRoot, pitchClass } from './names';
