// The sidebar's search: a case-blind substring of the title.

/** The songs whose title holds the trimmed query, in their order; every song for a blank query. */
export function filterSongs<T extends { title: string }>(songs: readonly T[], query: string): readonly T[] {
  const needle = query.trim().toLowerCase();
  return needle === '' ? songs : songs.filter((song) => song.title.toLowerCase().includes(needle));
}
