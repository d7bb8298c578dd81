// The library list as the sidebar shows it (the search filter, each song's chip), and the
// user's actions on songs: renaming, reprocessing, deleting and importing.
export { deleteAndDeselect, listedTitle, reprocessWith, type BackendChoice } from './actions';
export { songChip, unplayableText, type SongChip } from './chip';
export { filterSongs } from './filter';
export { importAudioFile, importVideoLink } from './import';
export { renameTo } from './rename';
export { OVERSCAN_ROWS, listParts, rowsInView, type ListPart } from './row-window';
