// Chord names as the user sees them (roots, transposition, simplification, harmonic function
// and colour, the song's key) and the chord list as the user edits it (beat arithmetic, the
// list operations, the edit history, the picker's choices). Pure functions over plain values.
export * from './beats';
export * from './chord-list';
export * from './display';
export * from './harmony';
export * from './history';
export * from './key';
export { FLAT_NAMES, NO_CHORD_ROOTS, SHARP_NAMES, isNoChord, parseRoot, pitchClass } from './names';
export * from './picker';
