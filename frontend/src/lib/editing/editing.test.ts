import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MockShell } from '../../mock';
import type { ChordDto } from '../api';
import { setTransport } from '../shell';
import { followSongChanges, songChangeSteps } from '../startup';
import { analysis, canUndo, selectedSongId, selectionRange, setAnalysisLocal } from '../stores';
import {
  RESTORE_QUESTION,
  canRedo,
  chordClipboard,
  clearSelection,
  cutSelection,
  editChord,
  extendSelection,
  leaveSong,
  mergeAfterRangeSelection,
  pasteAt,
  redoEdit,
  restoreOriginalChords,
  revertChord,
  selectAlone,
  selectRangeByTime,
  splitAt,
  undoEdit,
} from '.';

// The fixture song: Am 0–2, Fmaj7 2–3, Dm7 3–4, E7 4–6, A# 6–7, N 7–8; a beat every 0.5 s.
let mock: MockShell;

const labels = (chords: readonly ChordDto[] | undefined) =>
  chords?.map((c) => `${c.root}${c.quality} ${c.start_sec}-${c.end_sec}`).join(', ');
const shown = () => labels(get(analysis)?.chords);
const commands = () => mock.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'log_from_frontend');
const savedLists = () => mock.callsOf('save_chords').map((args) => labels(args.chords as ChordDto[]));

function openSong(songId: number) {
  selectedSongId.set(songId);
  setAnalysisLocal(mock.library.analysisOf(mock.library.find(songId)), { fromBackEnd: true });
}

beforeEach(() => {
  vi.useFakeTimers();
  mock = new MockShell({ songs: [{}, { title: 'Second' }] });
  setTransport(mock);
  openSong(1);
});

afterEach(() => {
  leaveSong();
  clearSelection();
  chordClipboard.set([]);
  vi.useRealTimers();
  setTransport(undefined);
});

describe('saving', () => {
  it('two edits 300 ms apart send one save, 400 ms after the second, with the last list', async () => {
    editChord(0, 'C', '');
    await vi.advanceTimersByTimeAsync(300);
    editChord(1, 'G', '7');
    await vi.advanceTimersByTimeAsync(399);
    expect(commands()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(savedLists()).toEqual(['C 0-2, G7 2-3, Dm7 3-4, E7 4-6, A# 6-7, N 7-8']);
    expect(mock.callsOf('save_chords')[0].songId).toBe(1);
  });

  it('selecting another song 100 ms after an edit sends that edit at once with the previous id, and empties the history', async () => {
    const stop = followSongChanges(selectedSongId, songChangeSteps);
    editChord(0, 'C', '');
    await vi.advanceTimersByTimeAsync(100);
    selectedSongId.set(2);
    stop();
    expect(mock.callsOf('save_chords').map((args) => args.songId)).toEqual([1]);
    expect(get(canUndo)).toBe(false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(mock.callsOf('save_chords')).toHaveLength(1);
  });

  it("reports a failed save to the console and the program's log, and does not try again", async () => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    mock.fail('save_chords', 'library db not found');
    editChord(0, 'C', '');
    await vi.advanceTimersByTimeAsync(400);
    await vi.advanceTimersByTimeAsync(5000);
    expect(console).toHaveBeenCalledWith('[chordMutations] save_chords failed:', 'library db not found');
    expect(mock.callsOf('log_from_frontend')).toEqual([
      { level: 'error', target: 'editing', message: '[chordMutations] save_chords failed: library db not found' },
    ]);
    expect(mock.callsOf('save_chords')).toHaveLength(1);
    expect(shown()).toMatch(/^C 0-2/);
    console.mockRestore();
  });
});

describe('the detected chords kept by the first save', () => {
  const kept = () => get(analysis)?.has_original_chords;

  it('are offered for restoring as soon as the save succeeds', async () => {
    editChord(0, 'C', '');
    expect(kept()).toBe(false);
    await vi.advanceTimersByTimeAsync(400);
    expect(kept()).toBe(true);
    expect(shown()).toMatch(/^C 0-2/);
  });

  it('are not offered after a failed save', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    mock.fail('save_chords', 'library db not found');
    editChord(0, 'C', '');
    await vi.advanceTimersByTimeAsync(400);
    expect(kept()).toBe(false);
    vi.mocked(console.error).mockRestore();
  });

  it('change nothing on the song selected by the time the save answers', async () => {
    let answer = () => {};
    mock.handle('save_chords', () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    editChord(0, 'C', '');
    await vi.advanceTimersByTimeAsync(400);
    openSong(2);
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(kept()).toBe(false);
  });
});

describe('edits', () => {
  it('an edit equal to its neighbour merges the two into one chord', () => {
    editChord(1, 'D', 'm7');
    expect(shown()).toBe('Am 0-2, Dm7 2-4, E7 4-6, A# 6-7, N 7-8');
  });

  it('keeps the transposition and count-in fields of the analysis shown', () => {
    setAnalysisLocal({ ...get(analysis)!, pitch_semitones: 3, count_in_bars: 2 });
    splitAt(4.9);
    expect(get(analysis)).toMatchObject({ pitch_semitones: 3, count_in_bars: 2 });
    expect(shown()).toBe('Am 0-2, Fmaj7 2-3, Dm7 3-4, E7 4-5, E7 5-6, A# 6-7, N 7-8');
  });

  it('change nothing without an analysis or a song', () => {
    setAnalysisLocal(null);
    editChord(0, 'C', '');
    selectedSongId.set(null);
    splitAt(1);
    expect([get(canUndo), commands()]).toEqual([false, []]);
  });

  it('cut copies the selection, removes it and clears the selection', () => {
    selectAlone(1);
    extendSelection(2);
    cutSelection();
    expect(get(chordClipboard).map((entry) => [entry.root + entry.quality, entry.beats])).toEqual([
      ['Fmaj7', 2],
      ['Dm7', 2],
    ]);
    expect(shown()).toBe('Am 0-4, E7 4-6, A# 6-7, N 7-8');
    expect(get(selectionRange)).toBeNull();
  });

  it('a refused cut of the whole song keeps the selection and the copied pattern', () => {
    selectAlone(5);
    extendSelection(0);
    cutSelection();
    expect(get(selectionRange)).toEqual({ from: 0, to: 5 });
    expect(get(chordClipboard)).toHaveLength(6);
    expect(get(canUndo)).toBe(false);
  });

  it('pastes the clipboard at the nearest beat, in another song too', () => {
    selectAlone(3);
    cutSelection();
    openSong(2);
    pasteAt(0.6);
    expect(shown()).toBe('Am 0-0.5, E7 0.5-2.5, Fmaj7 2.5-3, Dm7 3-4, E7 4-6, A# 6-7, N 7-8');
  });
});

describe('selection', () => {
  it.each([
    ['Shift extends from the anchor either way', () => (selectAlone(3), extendSelection(1), extendSelection(4)), { from: 3, to: 4 }],
    ['without an anchor a chord is selected alone', () => extendSelection(2), { from: 2, to: 2 }],
    ['clearing forgets the anchor', () => (selectAlone(0), selectionRange.set(null), extendSelection(2)), { from: 2, to: 2 }],
  ])('%s', (_, act, range) => {
    act();
    expect(get(selectionRange)).toEqual(range);
  });

  it('a range across chords cuts them, and the merge afterwards joins the halves without a history step', () => {
    expect(selectRangeByTime(1.1, 4.4)).toBe(true);
    expect(shown()).toBe('Am 0-1, Am 1-2, Fmaj7 2-3, Dm7 3-4, E7 4-4.5, E7 4.5-6, A# 6-7, N 7-8');
    expect(get(selectionRange)).toEqual({ from: 1, to: 4 });
    clearSelection();
    mergeAfterRangeSelection();
    expect(shown()).toBe('Am 0-2, Fmaj7 2-3, Dm7 3-4, E7 4-6, A# 6-7, N 7-8');
    undoEdit();
    expect(shown()).toBe('Am 0-2, Fmaj7 2-3, Dm7 3-4, E7 4-6, A# 6-7, N 7-8');
    expect(get(canUndo)).toBe(false);
  });

  it('a range on chord boundaries selects without an edit', () => {
    expect(selectRangeByTime(2, 4)).toBe(false);
    expect(get(selectionRange)).toEqual({ from: 1, to: 2 });
    expect(get(canUndo)).toBe(false);
  });
});

describe('undo and redo', () => {
  it('go back and forth and save what they show', async () => {
    editChord(0, 'C', '');
    editChord(1, 'G', '');
    undoEdit();
    expect(shown()).toMatch(/^C 0-2, Fmaj7/);
    expect([get(canUndo), get(canRedo)]).toEqual([true, true]);
    undoEdit();
    expect(shown()).toMatch(/^Am 0-2, Fmaj7/);
    redoEdit();
    redoEdit();
    expect(shown()).toMatch(/^C 0-2, G 2-3/);
    expect([get(canUndo), get(canRedo)]).toEqual([true, false]);
    await vi.advanceTimersByTimeAsync(400);
    expect(savedLists()).toEqual([shown()]);
  });

  it('after 51 edits only the last 50 can be undone, and a new edit after an undo empties the redo stack', () => {
    for (let i = 0; i < 51; i++) editChord(0, i % 2 ? 'C' : 'D', '');
    let undone = 0;
    while (get(canUndo)) {
      undoEdit();
      undone += 1;
    }
    expect(undone).toBe(50);
    expect(shown()).toMatch(/^D 0-2/);
    editChord(2, 'B', '');
    expect(get(canRedo)).toBe(false);
  });
});

describe('revert and restore', () => {
  beforeEach(() => {
    // The back end keeps the detected chords from the first save on.
    mock.library.find(1).originalChords = structuredClone(mock.library.find(1).analysis!.chords);
    setAnalysisLocal({ ...get(analysis)!, has_original_chords: true }, { fromBackEnd: true });
  });

  it('a pending save goes out before the revert, and the chords are loaded again', async () => {
    editChord(0, 'C', '');
    editChord(1, 'G', '');
    await revertChord(1);
    expect(commands()).toEqual(['save_chords', 'revert_chord', 'get_song_analysis']);
    expect(shown()).toMatch(/^C 0-2, Fmaj7 2-3/);
    undoEdit();
    expect(shown()).toMatch(/^C 0-2, G 2-3/);
  });

  it('a failed revert is logged and keeps its history step', async () => {
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    mock.fail('revert_chord', 'chord index 9 out of bounds');
    await revertChord(9);
    expect(mock.callsOf('log_from_frontend')).toEqual([
      { level: 'error', target: 'timeline', message: 'revert_chord failed: chord index 9 out of bounds' },
    ]);
    expect(get(canUndo)).toBe(true);
    console.mockRestore();
  });

  it('a pending save goes out before the restore, and undo brings back the last edit', async () => {
    editChord(0, 'C', '');
    editChord(1, 'G', '');
    await restoreOriginalChords();
    expect(commands()).toEqual(['dialog:ask', 'save_chords', 'restore_original_chords']);
    expect(mock.callsOf('dialog:ask')[0].message).toBe(RESTORE_QUESTION);
    expect(shown()).toMatch(/^Am 0-2, Fmaj7 2-3/);
    undoEdit();
    expect(shown()).toMatch(/^C 0-2, G 2-3/);
  });

  it('answered no, sends nothing', async () => {
    mock.askAnswers.push(false);
    editChord(0, 'C', '');
    await restoreOriginalChords();
    expect(commands()).toEqual(['dialog:ask']);
    expect(shown()).toMatch(/^C 0-2/);
  });

  it('without detected chords kept, asks nothing', async () => {
    setAnalysisLocal({ ...get(analysis)!, has_original_chords: false });
    await restoreOriginalChords();
    expect(commands()).toEqual([]);
  });

  it('drops a reply that arrives after another song was selected', async () => {
    let answer!: () => void;
    const replied = new Promise<void>((resolve) => (answer = resolve));
    mock.handle('restore_original_chords', async () => {
      await replied;
      return mock.library.analysisOf(mock.library.find(1));
    });
    const restoring = restoreOriginalChords();
    await vi.advanceTimersByTimeAsync(0);
    openSong(2);
    answer();
    await restoring;
    expect(get(analysis)?.title).toBe('Second');
    expect(get(canUndo)).toBe(false);
  });
});
