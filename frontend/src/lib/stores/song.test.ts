import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FIXTURE_SONG, MockShell } from '../../mock';
import { setTransport } from '../shell';
import { analysis, analysisUpdates, loadAnalysis, noteTitleChanged, reloadAnalysis, selectedSongId, setAnalysisLocal } from '.';

/** A shell whose get_song_analysis answers only when the test says so. */
function heldAnalysisReplies() {
  const mock = new MockShell();
  const pending = new Map<number, { answer: () => void; fail: () => void }>();
  mock.handle(
    'get_song_analysis',
    ({ songId }) =>
      new Promise((resolve, reject) => {
        const id = Number(songId);
        pending.set(id, {
          answer: () => resolve({ ...FIXTURE_SONG, title: `song ${id}` }),
          fail: () => reject(`song ${id} not found`),
        });
      }),
  );
  setTransport(mock);
  return { mock, pending };
}

const settle = () => new Promise((resolve) => setTimeout(resolve));

beforeEach(() => {
  selectedSongId.set(null);
  setAnalysisLocal(null);
});
afterEach(() => setTransport(undefined));

describe('loadAnalysis', () => {
  it.each([
    ['A then B, B answered first', [2, 1], 'song 2'],
    ['A then B, A answered first', [1, 2], 'song 2'],
  ])('%s shows B only', async (_, order, shown) => {
    const { pending } = heldAnalysisReplies();
    const seen: (string | null)[] = [];
    const stop = analysis.subscribe((value) => seen.push(value?.title ?? null));
    const loads = [loadAnalysis(1), loadAnalysis(2)];
    for (const id of order) pending.get(id)!.answer();
    await Promise.all(loads);
    stop();
    expect(get(analysis)?.title).toBe(shown);
    expect(seen.filter((title) => title !== null)).toEqual([shown]);
  });

  it('clears the analysis while the reply is on its way and marks it as from the back end', async () => {
    const { pending } = heldAnalysisReplies();
    setAnalysisLocal({ ...FIXTURE_SONG, title: 'before' });
    const load = loadAnalysis(3);
    expect(get(analysis)).toBeNull();
    pending.get(3)!.answer();
    await load;
    expect(get(analysisUpdates)).toEqual({ analysis: { ...FIXTURE_SONG, title: 'song 3' }, fromBackEnd: true });
  });

  it('leaves the analysis empty after a failed load, showing no error', async () => {
    const { pending } = heldAnalysisReplies();
    const load = loadAnalysis(4);
    pending.get(4)!.fail();
    await load;
    expect(get(analysis)).toBeNull();
  });

  it('with no song clears the analysis and asks nothing', async () => {
    const { mock } = heldAnalysisReplies();
    setAnalysisLocal(FIXTURE_SONG);
    await loadAnalysis(null);
    expect(get(analysis)).toBeNull();
    expect(mock.calls).toEqual([]);
  });

  it('reloads the selected song', async () => {
    const { mock, pending } = heldAnalysisReplies();
    selectedSongId.set(7);
    const load = reloadAnalysis();
    pending.get(7)!.answer();
    await load;
    expect(mock.callsOf('get_song_analysis')).toEqual([{ songId: 7 }]);
    expect(get(analysis)?.title).toBe('song 7');
  });
});

describe('setAnalysisLocal', () => {
  it('shows the record at once and drops a reply still in flight', async () => {
    const { pending } = heldAnalysisReplies();
    const load = loadAnalysis(1);
    const edited = { ...FIXTURE_SONG, title: 'edited' };
    setAnalysisLocal(edited);
    pending.get(1)!.answer();
    await load;
    await settle();
    expect(get(analysisUpdates)).toEqual({ analysis: edited, fromBackEnd: false });
  });

  it('carries the back end flag of a restore reply', () => {
    setAnalysisLocal(FIXTURE_SONG, { fromBackEnd: true });
    expect(get(analysisUpdates).fromBackEnd).toBe(true);
  });
});

describe('noteTitleChanged', () => {
  it.each([
    ['the selected song takes the new title', 1, 'Renamed'],
    ["another song's rename leaves it alone", 2, 'Fixture Song'],
  ])('%s', (_, renamed, shown) => {
    selectedSongId.set(1);
    setAnalysisLocal(FIXTURE_SONG, { fromBackEnd: true });
    noteTitleChanged(renamed, 'Renamed');
    expect(get(analysis)?.title).toBe(shown);
    expect(get(analysis)?.chords).toEqual(FIXTURE_SONG.chords);
  });

  it('shows nothing while no analysis is shown', () => {
    selectedSongId.set(1);
    noteTitleChanged(1, 'Renamed');
    expect(get(analysis)).toBeNull();
  });
});
