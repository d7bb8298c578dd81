// Similar-passage search on the timeline: finding passages like the selected chords, and
// laying the selection's pattern onto them.
export { applySimilarResult } from './apply';
export { NOT_PRECOMPUTED_MESSAGE, SIMILARITY_THRESHOLD, findSimilar } from './find';
