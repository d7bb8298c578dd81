// The chord timeline's geometry, drawing and pointer gestures, as plain functions.
export * from './display-chords';
export * from './draw';
export * from './envelope-tiles';
export * from './geometry';
export * from './gestures';
export * from './results';
export { NO_RESULTS_MS, SimilarPassages } from './similar.svelte';
export { Redraw } from './redraw';
