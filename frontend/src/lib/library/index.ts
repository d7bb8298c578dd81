// The library list as the sidebar shows it: the search filter, each song's chip, and renaming.
export { songChip, unplayableText, type SongChip } from './chip';
export { filterSongs } from './filter';
export { renameTo } from './rename';
