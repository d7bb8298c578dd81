import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MockShell } from '../../mock';
import { setTransport } from '../shell';
import { libraryError, libraryLoading, loadLibrary, selectedSongId, songList } from '.';

let mock: MockShell;
beforeEach(() => {
  mock = new MockShell({ songs: [{ title: 'Newest' }, { title: 'Older' }] });
  setTransport(mock);
  selectedSongId.set(null);
  songList.set([]);
  libraryError.set(null);
});
afterEach(() => setTransport(undefined));

describe('loadLibrary', () => {
  it.each([
    ['nothing selected: the first song', null, undefined, 1],
    ['a song selected: it stays', 2, undefined, 2],
    ['a song to select that the list holds', 1, 2, 2],
    ['a song to select that the list lacks: the selection stays', 2, 9, 2],
  ])('%s', async (_, selected, selectId, expected) => {
    selectedSongId.set(selected);
    await loadLibrary(selectId);
    expect(get(selectedSongId)).toBe(expected);
    expect(get(libraryLoading)).toBe(false);
  });

  it('selects nothing in an empty library', async () => {
    mock.library.songs = [];
    await loadLibrary();
    expect(get(selectedSongId)).toBeNull();
    expect(get(songList)).toEqual([]);
  });

  it('keeps the last list and the selection when a load fails, and clears the error on the next', async () => {
    await loadLibrary();
    mock.fail('list_songs', 'open library db: disk I/O error');
    await loadLibrary();
    expect(get(libraryError)).toBe('open library db: disk I/O error');
    expect(get(songList)).toHaveLength(2);
    expect(get(selectedSongId)).toBe(1);
    mock.library.serve(mock);
    await loadLibrary();
    expect(get(libraryError)).toBeNull();
  });
});
