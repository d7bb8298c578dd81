import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MockShell } from '../../mock';
import { setTransport } from '../shell';
import {
  cancelImport,
  cancelReprocess,
  IMPORT_LIST_MS,
  dismissImport,
  importDone,
  importProgress,
  importSources,
  isReprocessRunning,
  jobEventHandlers as on,
  noteImportSource,
  reprocessDone,
  reprocessJobs,
  selectedReprocessJob,
  selectedSongId,
  songList,
} from '.';

let mock: MockShell;
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  mock = new MockShell({ songs: [{ title: 'One' }, { title: 'Two' }] });
  setTransport(mock);
  importProgress.set(null);
  importDone.set(null);
  reprocessJobs.set(new Map());
  reprocessDone.set(null);
  selectedSongId.set(null);
});
afterEach(() => {
  vi.useRealTimers();
  setTransport(undefined);
});

const progress = (job_id: number, stage = 'hashing', percent: number | null = 0.02) =>
  on['import://progress']({ job_id, stage, percent, message: stage });
const reprocessProgress = (job_id: number, song_id: number, stage = 'beats') =>
  on['reprocess://progress']({ job_id, song_id, stage, engine: 'beat_this', percent: 0.4, message: stage, scope: 'stems' });

describe('import events', () => {
  it('keeps the cancel mark only for the same job', () => {
    progress(1);
    cancelImport(1);
    progress(1, 'decoding', 0.08);
    expect(get(importProgress)).toMatchObject({ jobId: 1, stage: 'decoding', cancelling: true });
    progress(2, 'hashing', null);
    expect(get(importProgress)).toEqual({ jobId: 2, stage: 'hashing', percent: 0, message: 'hashing', cancelling: false });
    expect(mock.callsOf('cancel_import')).toEqual([{ jobId: 1 }]);
  });

  it.each([
    ['done', () => on['import://done']({ job_id: 1, song_id: 2 }), 'Import complete', 900],
    ['cancelled', () => on['import://cancelled']({ job_id: 1 }), 'Import cancelled', 900],
  ])('%s shows its message, then clears after %s ms', async (stage, send, message, ms) => {
    progress(1);
    send();
    expect(get(importProgress)).toMatchObject({ jobId: 1, stage, message });
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(get(importProgress)).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(get(importProgress)).toBeNull();
  });

  it.each([
    ['done', () => on['import://done']({ job_id: 1, song_id: 2 }), 900],
    ['cancelled', () => on['import://cancelled']({ job_id: 1 }), 900],
  ])("the timer after %s does not clear a newer job shown meanwhile", async (_, end, ms) => {
    end();
    await vi.advanceTimersByTimeAsync(ms / 2);
    progress(2);
    await vi.advanceTimersByTimeAsync(ms);
    expect(get(importProgress)?.jobId).toBe(2);
  });

  it('shows a failure until it is dismissed, or a newer job shows', async () => {
    progress(1);
    on['import://error']({ job_id: 1, message: 'decode failed' });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(get(importProgress)).toMatchObject({ jobId: 1, stage: 'error', percent: 0, message: 'decode failed' });
    dismissImport(2);
    expect(get(importProgress)?.jobId).toBe(1);
    dismissImport(1);
    expect(get(importProgress)).toBeNull();
    on['import://error']({ job_id: 3, message: 'no models' });
    progress(4);
    dismissImport(3);
    expect(get(importProgress)?.jobId).toBe(4);
  });

  it('keeps the name of what each job imports', () => {
    noteImportSource(1, 'Zorba.flac');
    noteImportSource(2, 'https://youtu.be/x');
    expect([...get(importSources)]).toEqual([
      [1, 'Zorba.flac'],
      [2, 'https://youtu.be/x'],
    ]);
  });

  it('on done reloads the library and selects the imported song', async () => {
    selectedSongId.set(1);
    on['import://done']({ job_id: 5, song_id: 2 });
    await flush();
    expect(get(importDone)).toEqual({ job_id: 5, song_id: 2 });
    expect(get(selectedSongId)).toBe(2);
    expect(get(songList).map((song) => song.title)).toEqual(['One', 'Two']);
  });

  it('on done reloads the analysis of a song selected while it was imported', async () => {
    selectedSongId.set(2);
    on['import://done']({ job_id: 5, song_id: 2 });
    await flush();
    expect(mock.callsOf('get_song_analysis')).toEqual([{ songId: 2 }]);
    on['import://done']({ job_id: 6, song_id: 1 });
    await flush();
    expect(mock.callsOf('get_song_analysis')).toHaveLength(1);
  });

  it('loads the list as an import reaches its long steps and again every 2 s until it ends', async () => {
    const lists = () => mock.callsOf('list_songs').length;
    progress(1, 'preparing', 0.15);
    await flush();
    expect(lists()).toBe(0);
    progress(1, 'separating', 0.25);
    await flush();
    expect(lists()).toBe(1);
    progress(2, 'separating', 0.25);
    await vi.advanceTimersByTimeAsync(IMPORT_LIST_MS);
    expect(lists()).toBe(3);
    on['import://done']({ job_id: 1, song_id: 1 });
    await vi.advanceTimersByTimeAsync(IMPORT_LIST_MS);
    expect(lists()).toBe(5);
    on['import://cancelled']({ job_id: 2 });
    await flush();
    expect(lists()).toBe(6);
    await vi.advanceTimersByTimeAsync(5 * IMPORT_LIST_MS);
    expect(lists()).toBe(6);
  });

  it('reloads the library after a failed import too', async () => {
    on['import://error']({ job_id: 5, message: 'no models' });
    await flush();
    expect(mock.callsOf('list_songs')).toHaveLength(1);
  });
});

describe('reprocess events', () => {
  it('keeps one entry per song, the cancel mark only for the same job', () => {
    reprocessProgress(3, 1);
    reprocessProgress(4, 2);
    cancelReprocess(3);
    reprocessProgress(3, 1, 'chords');
    expect(get(reprocessJobs).get(1)).toMatchObject({ jobId: 3, stage: 'chords', engine: 'beat_this', cancelling: true });
    expect(get(reprocessJobs).get(2)?.cancelling).toBe(false);
    expect(mock.callsOf('cancel_reprocess')).toEqual([{ jobId: 3 }]);
  });

  it('follows the selected song', () => {
    reprocessProgress(3, 2);
    expect(get(selectedReprocessJob)).toBeNull();
    selectedSongId.set(2);
    expect(get(selectedReprocessJob)?.jobId).toBe(3);
  });

  it('on done reloads the library and the selected analysis, then removes the entry', async () => {
    selectedSongId.set(1);
    reprocessProgress(3, 1);
    on['reprocess://done']({ job_id: 3, song_id: 1 });
    await flush();
    expect(get(reprocessDone)).toEqual({ job_id: 3, song_id: 1 });
    expect(mock.calls.map((call) => call.cmd)).toEqual(['list_songs', 'get_song_analysis']);
    expect(get(reprocessJobs).get(1)?.stage).toBe('beats');
    await vi.advanceTimersByTimeAsync(900);
    expect(get(reprocessJobs).has(1)).toBe(false);
  });

  it('shows an error for 3.6 s unless the song moved on, and reloads only the library', async () => {
    reprocessProgress(3, 1);
    on['reprocess://error']({ job_id: 3, song_id: 1, message: 'model missing' });
    expect(get(reprocessJobs).get(1)).toMatchObject({ jobId: 3, scope: 'stems', stage: 'error', engine: null, percent: 0 });
    on['reprocess://error']({ job_id: 9, song_id: 2, message: 'gone' });
    reprocessProgress(10, 2);
    await vi.advanceTimersByTimeAsync(3600);
    expect(get(reprocessJobs).has(1)).toBe(false);
    expect(get(reprocessJobs).get(2)?.jobId).toBe(10);
    expect(mock.calls.map((call) => call.cmd)).toEqual(['list_songs', 'list_songs']);
  });

  it.each([
    ['done', () => on['reprocess://done']({ job_id: 3, song_id: 1 }), 900],
    ['cancelled', () => on['reprocess://cancelled']({ job_id: 3, song_id: 1 }), 900],
    ['error', () => on['reprocess://error']({ job_id: 3, song_id: 1, message: 'failed' }), 3600],
  ])("the timer after %s leaves the song's next job alone", async (_, end, ms) => {
    reprocessProgress(3, 1);
    end();
    reprocessProgress(7, 1, 'decoding');
    await vi.advanceTimersByTimeAsync(ms);
    expect(get(reprocessJobs).get(1)).toMatchObject({ jobId: 7, stage: 'decoding' });
  });

  it('running means neither done nor failed', () => {
    const stages = ['decoding', 'cancelled', 'done', 'error'];
    const running = stages.map((stage) => {
      reprocessProgress(3, 1, stage);
      return isReprocessRunning(get(reprocessJobs).get(1)!);
    });
    expect(running).toEqual([true, true, false, false]);
  });

  it('on cancel reloads the selected analysis and shows the cancellation for 900 ms', async () => {
    selectedSongId.set(2);
    on['reprocess://cancelled']({ job_id: 4, song_id: 2 });
    await flush();
    expect(get(reprocessJobs).get(2)).toMatchObject({ scope: 'analysis', stage: 'cancelled', message: 'Reprocess cancelled' });
    expect(mock.calls.map((call) => call.cmd)).toEqual(['get_song_analysis']);
    await vi.advanceTimersByTimeAsync(900);
    expect(get(reprocessJobs).size).toBe(0);
  });
});
