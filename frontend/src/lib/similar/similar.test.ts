import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MockShell } from '../../mock';
import type { ChordDto, SimilarRange } from '../api';
import { clearSelection, extendSelection, leaveSong, selectAlone, undoEdit } from '../editing';
import { setTransport } from '../shell';
import { analysis, selectedSongId, setAnalysisLocal } from '../stores';
import { NO_RESULTS_MS, SimilarPassages } from '../timeline';
import { NOT_PRECOMPUTED_MESSAGE, applySimilarResult, findSimilar } from '.';

// The fixture song: Am 0–2, Fmaj7 2–3, Dm7 3–4, E7 4–6, A# 6–7, N 7–8; a beat every 0.5 s (16 beats).
let mock: MockShell;
let similar: SimilarPassages;

const range = (start_beat: number, end_beat: number, similarity = 0.97): SimilarRange => ({ start_beat, end_beat, similarity });
const shown = () =>
  get(analysis)
    ?.chords.map((c: ChordDto) => `${c.root}${c.quality} ${c.start_sec}-${c.end_sec}`)
    .join(', ');
const sent = () => mock.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'log_from_frontend');

function openSong(songId: number) {
  selectedSongId.set(songId);
  setAnalysisLocal(mock.library.analysisOf(mock.library.find(songId)), { fromBackEnd: true });
}

/** Selects chords `from` to `to`, as clicks on the timeline do. */
function select(from: number, to = from) {
  selectAlone(from);
  extendSelection(to);
}

/** Makes `cmd` wait for the test: answers the reply (or throws it) when `release` is called. */
function held(cmd: string) {
  let release: (reply: unknown) => void = () => {};
  let refuse: (text: string) => void = () => {};
  mock.handle(cmd, () => new Promise((resolve, reject) => ((release = resolve), (refuse = reject))));
  return { release: (reply: unknown) => release(reply), refuse: (text: string) => refuse(text) };
}

beforeEach(() => {
  vi.useFakeTimers();
  mock = new MockShell({ songs: [{}, { title: 'Second' }], similarRanges: [range(8, 12)] });
  setTransport(mock);
  similar = new SimilarPassages();
  openSong(1);
});

afterEach(() => {
  similar.clear();
  leaveSong();
  clearSelection();
  vi.useRealTimers();
  setTransport(undefined);
  vi.restoreAllMocks();
});

describe('finding similar passages', () => {
  it('asks for the selection’s beats at 0.95 once the chroma is ready, and shows the reply with its pattern', async () => {
    select(1, 2);
    const chroma = held('compute_beat_chroma');
    const search = findSimilar(similar);
    expect(similar.used).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent()).toEqual(['compute_beat_chroma']);
    chroma.release(null);
    await search;
    expect(mock.callsOf('find_similar_ranges')).toEqual([{ songId: 1, queryStartBeat: 4, queryEndBeat: 8, threshold: 0.95 }]);
    expect(similar.results).toEqual([range(8, 12)]);
    expect(similar.pattern).toEqual([
      { root: 'F', quality: 'maj7', beats: 2 },
      { root: 'D', quality: 'm7', beats: 2 },
    ]);
    expect(similar.noResults).toBe(false);
  });

  it('sends nothing for a selection shorter than one beat, and says so on the console', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    setAnalysisLocal({ ...get(analysis)!, chords: [{ ...get(analysis)!.chords[0], start_sec: 1.1, end_sec: 1.3 }] });
    select(0);
    await findSimilar(similar);
    expect(warn).toHaveBeenCalledWith('[timeline] find similar: query window < 1 beat');
    expect([sent(), similar.used]).toEqual([[], false]);
  });

  it.each([
    ['no selection', () => clearSelection()],
    ['no analysis', () => setAnalysisLocal(null)],
    ['fewer than two beats', () => setAnalysisLocal({ ...get(analysis)!, beat_times: [0] })],
  ])('does nothing with %s', async (_, before) => {
    select(1);
    before();
    await findSimilar(similar);
    expect(sent()).toEqual([]);
  });

  // Ruling: a reply that arrives after the song or the selection changed belongs to another question.
  it.each([
    ['another chord is selected', 'find_similar_ranges', () => select(3)],
    ['the selection grows', 'find_similar_ranges', () => extendSelection(3)],
    ['the selection is cleared', 'find_similar_ranges', () => clearSelection()],
    ['another song is selected', 'find_similar_ranges', () => openSong(2)],
    ['the results were cleared (edit mode left)', 'find_similar_ranges', () => similar.clear()],
    ['another chord is selected before the chroma is ready', 'compute_beat_chroma', () => select(3)],
  ])('drops the reply when %s meanwhile', async (_, cmd, meanwhile) => {
    similar.show([range(0, 2)], []);
    select(1, 2);
    const reply = held(cmd);
    const search = findSimilar(similar);
    await vi.advanceTimersByTimeAsync(0);
    meanwhile();
    const kept = similar.results;
    reply.release(cmd === 'compute_beat_chroma' ? null : [range(8, 12)]);
    await search;
    expect(similar.results).toBe(kept);
    expect(similar.results).not.toEqual([range(8, 12)]);
    if (cmd === 'compute_beat_chroma') expect(mock.callsOf('find_similar_ranges')).toEqual([]);
  });

  it('drops the reply of a search that a newer search overtook', async () => {
    select(1, 2);
    const first = held('find_similar_ranges');
    const older = findSimilar(similar);
    await vi.advanceTimersByTimeAsync(0);
    mock.handle('find_similar_ranges', () => [range(12, 14)]);
    await findSimilar(similar);
    first.release([range(8, 12)]);
    await older;
    expect(similar.results).toEqual([range(12, 14)]);
  });

  it('shows "No similar ranges found" for 3 s after an empty reply; a second empty search restarts the 3 s', async () => {
    mock.library.similarRanges = [];
    select(1, 2);
    await findSimilar(similar);
    expect([similar.noResults, similar.results]).toEqual([true, []]);
    await vi.advanceTimersByTimeAsync(NO_RESULTS_MS - 1000);
    await findSimilar(similar);
    await vi.advanceTimersByTimeAsync(NO_RESULTS_MS - 1);
    expect(similar.noResults).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect([similar.noResults, similar.results]).toEqual([false, null]);
  });

  it.each([
    ['compute_beat_chroma', 'beat-chroma matrix not precomputed for song 1', NOT_PRECOMPUTED_MESSAGE],
    ['find_similar_ranges', 'song 1 not precomputed', NOT_PRECOMPUTED_MESSAGE],
    ['find_similar_ranges', 'library db not found', null],
  ])('a failure of %s ("%s") shows its message, if any, and keeps the earlier results', async (cmd, text, message) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    select(1, 2);
    await findSimilar(similar);
    mock.fail(cmd, text);
    await findSimilar(similar);
    expect(similar.message).toBe(message);
    expect(similar.results).toEqual([range(8, 12)]);
    expect(error).toHaveBeenCalledWith('[timeline] find_similar_ranges failed:', text);
    similar.clear();
    expect(similar.message).toBeNull();
  });

  it('shows no message for a failure that arrives after the selection changed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    select(1, 2);
    const chroma = held('compute_beat_chroma');
    const search = findSimilar(similar);
    await vi.advanceTimersByTimeAsync(0);
    select(4);
    chroma.refuse('not precomputed');
    await search;
    expect(similar.message).toBeNull();
  });
});

describe('applying the pattern to a passage found', () => {
  it('writes the pattern at each result applied, one undo step each, and removes the result', async () => {
    mock.library.similarRanges = [range(10, 14), range(0, 4)];
    select(1, 2);
    await findSimilar(similar);
    applySimilarResult(similar, 0);
    expect(shown()).toBe('Am 0-2, Fmaj7 2-3, Dm7 3-4, E7 4-5, Fmaj7 5-6, Dm7 6-7, N 7-8');
    expect(similar.results).toEqual([range(0, 4)]);
    applySimilarResult(similar, 0);
    expect(shown()).toBe('Fmaj7 0-1, Dm7 1-2, Fmaj7 2-3, Dm7 3-4, E7 4-5, Fmaj7 5-6, Dm7 6-7, N 7-8');
    expect(similar.results).toEqual([]);
    undoEdit();
    expect(shown()).toBe('Am 0-2, Fmaj7 2-3, Dm7 3-4, E7 4-5, Fmaj7 5-6, Dm7 6-7, N 7-8');
    undoEdit();
    expect(shown()).toBe('Am 0-2, Fmaj7 2-3, Dm7 3-4, E7 4-6, A# 6-7, N 7-8');
    await vi.advanceTimersByTimeAsync(400);
    expect(mock.callsOf('save_chords')).toHaveLength(1);
  });

  it('lays only the beats left before the last beat, and drops a result whose pattern cannot be laid', async () => {
    mock.library.similarRanges = [range(13, 16), range(15, 16)];
    select(0, 1);
    await findSimilar(similar);
    applySimilarResult(similar, 1);
    expect(shown()).toBe('Am 0-2, Fmaj7 2-3, Dm7 3-4, E7 4-6, A# 6-7, N 7-8');
    expect(similar.results).toEqual([range(13, 16)]);
    applySimilarResult(similar, 0);
    expect(shown()).toBe('Am 0-2, Fmaj7 2-3, Dm7 3-4, E7 4-6, A# 6-6.5, Am 6.5-7.5, N 7.5-8');
  });

  it('does nothing for a result past the beats or without a pattern', () => {
    similar.show([range(16, 17)], [{ root: 'C', quality: '', beats: 2 }]);
    applySimilarResult(similar, 0);
    similar.pattern = null;
    similar.results = [range(2, 4)];
    applySimilarResult(similar, 0);
    expect(shown()).toBe('Am 0-2, Fmaj7 2-3, Dm7 3-4, E7 4-6, A# 6-7, N 7-8');
    expect(similar.results).toEqual([range(2, 4)]);
  });
});
