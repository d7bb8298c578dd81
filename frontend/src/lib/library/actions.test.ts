import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MockShell } from '../../mock';
import { setTransport } from '../shell';
import { LIBRARY_CHANGED, importSources, selectedSongId } from '../stores';
import { deleteAndDeselect, importAudioFile, importVideoLink, listedTitle, reprocessWith } from '.';

let mock: MockShell;
let changes: number;
beforeEach(() => {
  mock = new MockShell({ songs: [{ title: 'Hijaz Night' }, { title: 'Older', status: 'analyzing' }] });
  setTransport(mock);
  selectedSongId.set(1);
  importSources.set(new Map());
  changes = 0;
  const page = new EventTarget();
  page.addEventListener(LIBRARY_CHANGED, () => (changes += 1));
  vi.stubGlobal('window', page);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  setTransport(undefined);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** What reached the program's log, once the unawaited sends have gone out. */
async function logged(): Promise<Record<string, unknown>[]> {
  await Promise.resolve();
  return mock.callsOf('log_from_frontend');
}

describe('the title a rename starts from', () => {
  it.each([
    ['a listed song: its title', 1, false, 'Hijaz Night'],
    ['a song the list lacks: empty', 9, false, ''],
    ['no song: empty', null, false, ''],
    ['the list cannot be read: empty', 1, true, ''],
  ])('%s', async (_, songId, fails, title) => {
    if (fails) mock.fail('list_songs', 'open library db: disk I/O error');
    expect(await listedTitle(songId)).toBe(title);
  });
});

describe('a reprocess', () => {
  const picked = { separation: 'demucs', chords: 'btc' } as const;
  it.each([
    ['of the stems asks for the separation', 'stems', { songId: 1, scope: 'stems', backend: 'demucs', chordBackend: 'btc' }],
    ['of the analysis asks for none', 'analysis', { songId: 1, scope: 'analysis', backend: null, chordBackend: 'btc' }],
  ] as const)('%s', async (_, scope, sent) => {
    expect(await reprocessWith(1, scope, picked)).toBe(true);
    expect(mock.callsOf('reprocess_song')).toEqual([sent]);
    expect(await logged()).toEqual([]);
  });

  it("that the program refuses is logged, and says it was not taken", async () => {
    mock.fail('reprocess_song', 'song 1 is already being processed');
    expect(await reprocessWith(1, 'analysis', picked)).toBe(false);
    expect(console.error).toHaveBeenCalledWith('[song-menu]', 'reprocess failed:', 'song 1 is already being processed');
    expect(await logged()).toEqual([
      { level: 'error', target: 'song-menu', message: 'reprocess failed: song 1 is already being processed' },
    ]);
  });
});

describe('a delete', () => {
  it('deselects the song and tells the page the library changed', async () => {
    expect(await deleteAndDeselect(1)).toBeNull();
    expect(mock.library.songs.map((song) => song.id)).toEqual([2]);
    expect(get(selectedSongId)).toBeNull();
    expect(changes).toBe(1);
  });

  it('that the program refuses answers its text, logs it, and keeps the selection', async () => {
    selectedSongId.set(2);
    const refusal = "song is being processed (status = 'analyzing'); cannot delete";
    expect(await deleteAndDeselect(2)).toBe(refusal);
    expect(get(selectedSongId)).toBe(2);
    expect(changes).toBe(0);
    expect(console.error).toHaveBeenCalledWith('delete failed', refusal);
    expect(await logged()).toEqual([{ level: 'error', target: 'song-menu', message: `delete failed ${refusal}` }]);
  });
});

describe('an import', () => {
  it.each([
    ['of a file names the file without its folders', () => importAudioFile('/home/me/Music/Hijaz Night.flac', 'demucs'),
      'import_file', { path: '/home/me/Music/Hijaz Night.flac', backend: 'demucs' }, 'Hijaz Night.flac'],
    ['of a link names the link', () => importVideoLink('https://youtu.be/abc', null),
      'import_youtube', { url: 'https://youtu.be/abc', backend: null }, 'https://youtu.be/abc'],
  ] as const)('%s', async (_, start, command, sent, source) => {
    expect(await start()).toBeNull();
    expect(mock.callsOf(command)).toEqual([sent]);
    expect([...get(importSources).values()]).toEqual([source]);
  });

  it.each([
    ['of a file', () => importAudioFile('/home/me/a.flac', null), 'import_file'],
    ['of a link', () => importVideoLink('https://youtu.be/abc', null), 'import_youtube'],
  ] as const)('that the program refuses, %s, answers its text and logs it', async (_, start, command) => {
    mock.fail(command, 'yt-dlp is not installed');
    expect(await start()).toBe('yt-dlp is not installed');
    expect(get(importSources).size).toBe(0);
    expect(await logged()).toEqual([
      { level: 'warn', target: 'import', message: 'the program refused the import: yt-dlp is not installed' },
    ]);
  });
});
