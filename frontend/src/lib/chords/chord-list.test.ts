import { describe, expect, it } from 'vitest';
import type { ChordDto } from '../api';
import {
  EditHistory,
  beatIndexAtOrBefore,
  copyPattern,
  cutRange,
  hasChordEdits,
  heardRoot,
  mergeEqualNeighbours,
  minBeatInterval,
  nearestBeat,
  pastePattern,
  rangeSelection,
  selectionBeats,
  splitAtNearestBeat,
  storedRoot,
  withChordReplaced,
  type Pattern,
} from '.';

/** Chords from a compact text: "C 0 2, Am 2 4" (a root, an optional quality, start, end). */
function chords(text: string): ChordDto[] {
  if (text.trim() === '') return [];
  return text.split(',').map((part) => {
    const [label, start, end] = part.trim().split(/\s+/);
    const root = /^[A-G][#b]?/.exec(label)?.[0] ?? label;
    return { start_sec: Number(start), end_sec: Number(end), root, quality: label.slice(root.length), confidence: null };
  });
}

/** A chord list back as compact text. */
const text = (list: readonly ChordDto[] | null) =>
  list && list.map((c) => `${c.root}${c.quality} ${c.start_sec} ${c.end_sec}`).join(', ');

const every = (step: number, count: number) => Array.from({ length: count }, (_, i) => i * step);

describe('beat arithmetic', () => {
  const beats = [0, 0.5, 1, 1.5];
  it.each([
    [0.7, 0.5],
    [0.75, 0.5],
    [0.76, 1],
    [1, 1],
    [-3, 0],
    [9, 1.5],
  ])('the beat nearest to %s is %s', (t, beat) => expect(nearestBeat(beats, t)).toBe(beat));

  it.each([
    [-1, 0],
    [0, 0],
    [0.49, 0],
    [0.5, 1],
    [1.6, 3],
  ])('the beat at or before %s is number %s', (t, index) => expect(beatIndexAtOrBefore(beats, t)).toBe(index));

  it('without beats: the time itself, index 0 and a quarter second', () => {
    expect(nearestBeat([], 3.3)).toBe(3.3);
    expect(beatIndexAtOrBefore([], 3.3)).toBe(0);
    expect(minBeatInterval([2])).toBe(0.25);
  });

  it('takes the smallest gap among the first twenty only', () => {
    const beats = [...every(0.5, 21), 10.1];
    expect(minBeatInterval(beats)).toBe(0.5);
    expect(minBeatInterval([0, 0.6, 1.0, 1.7])).toBeCloseTo(0.4);
  });
});

describe('splitAtNearestBeat', () => {
  const beats = [0, 0.5, 1, 1.5];
  it.each([
    ['at the nearest beat', 'C 0 2', 0.7, 'C 0 0.5, C 0.5 2'],
    ['nothing at the chord start', 'C 0 2', 0.2, null],
    ['a tie goes to the earlier beat', 'C 0 2', 0.75, 'C 0 0.5, C 0.5 2'],
    ['nothing within half a beat of the end', 'C 0 1.2', 1.1, null],
    ['the second chord', 'C 0 1, Dm 1 2', 1.4, 'C 0 1, Dm 1 1.5, Dm 1.5 2'],
    ['nothing in a gap', 'C 0 0.4, D 0.9 2', 0.6, null],
    ['nothing before the song', 'C 0.5 2', 0.2, null],
    ['nothing at the end of the song', 'C 0 2', 2, null],
    ['nothing in an empty list', '', 1, null],
  ])('%s', (_, list, t, expected) => expect(text(splitAtNearestBeat(chords(list), t, beats))).toBe(expected));

  it('copies the records and keeps the confidence', () => {
    const list = [{ start_sec: 0, end_sec: 2, root: 'C', quality: '', confidence: 0.8 }];
    const result = splitAtNearestBeat(list, 0.7, beats)!;
    expect(result.map((c) => c.confidence)).toEqual([0.8, 0.8]);
    expect(list).toEqual([{ start_sec: 0, end_sec: 2, root: 'C', quality: '', confidence: 0.8 }]);
  });
});

describe('mergeEqualNeighbours', () => {
  it.each([
    ['equal neighbours', 'C 0 1, C 1 2, D 2 3', 'C 0 2, D 2 3'],
    ['a gap between them is absorbed', 'C 0 1, C 1.5 2', 'C 0 2'],
    ['no-chord runs', 'N 0 1, N 1 2, Am 2 3', 'N 0 2, Am 2 3'],
    ['the same root with another quality stays', 'C 0 1, Cm 1 2', 'C 0 1, Cm 1 2'],
    ['a run of three', 'E7 0 1, E7 1 2, E7 2 3', 'E7 0 3'],
  ])('%s', (_, list, expected) => expect(text(mergeEqualNeighbours(chords(list)))).toBe(expected));

  it('answers the list itself when nothing merges, and never changes it', () => {
    const unchanged = chords('C 0 1, D 1 2');
    expect(mergeEqualNeighbours(unchanged)).toBe(unchanged);
    const merging = chords('C 0 1, C 1 2');
    mergeEqualNeighbours(merging);
    expect(text(merging)).toBe('C 0 1, C 1 2');
  });
});

describe('copyPattern', () => {
  const beats = every(0.5, 9);
  it.each([
    ['a chord of two beats and one inside a beat', 'C 0 1, D 1.1 1.4', 0, 1, [['C', 2], ['D', 1]]],
    ['either order, bounded by the list', 'C 0 1, Am 1 2.5', 5, -2, [['C', 2], ['Am', 3]]],
    ['one chord', 'C 0 1, Am 1 2.5', 1, 1, [['Am', 3]]],
  ])('%s', (_, list, from, to, expected) => {
    const pattern = copyPattern(chords(list), from as number, to as number, beats);
    expect(pattern.map((entry) => [entry.root + entry.quality, entry.beats])).toEqual(expected);
  });

  it('is empty for an empty list', () => expect(copyPattern([], 0, 3, beats)).toEqual([]));
});

describe('cutRange', () => {
  const abc = 'A 0 2, B 2 4, C 4 6';
  it.each([
    ['the middle chord: the one before takes its span', abc, 1, 1, 'A 0 4, C 4 6'],
    ['the first chord: the next one starts earlier', abc, 0, 0, 'B 0 4, C 4 6'],
    ['the last chord: the one before ends later', abc, 2, 2, 'A 0 2, B 2 6'],
    ['two chords in either order', abc, 2, 1, 'A 0 6'],
    ['the whole song cannot be cut', abc, 0, 2, null],
    ['nor a range reaching past both ends', abc, -1, 9, null],
    ['a range beyond the list', abc, 5, 7, null],
    ['an empty list', '', 0, 0, null],
  ])('%s', (_, list, from, to, expected) => expect(text(cutRange(chords(list), from, to))).toBe(expected));
});

describe('pastePattern', () => {
  const beats = every(0.5, 21);
  const de: Pattern = [
    { root: 'D', quality: '', beats: 2 },
    { root: 'E', quality: '', beats: 2 },
  ];
  it.each([
    ['into a long chord, which keeps a piece on each side', 'C 0 10', de, 1.0, 'C 0 1, D 1 2, E 2 3, C 3 10'],
    ['at the nearest beat', 'C 0 10', de, 1.1, 'C 0 1, D 1 2, E 2 3, C 3 10'],
    ['over chord boundaries', 'C 0 1.5, F 1.5 2.5, G 2.5 10', de, 1.0, 'C 0 1, D 1 2, E 2 3, G 3 10'],
    ['cut at the last beat', 'C 0 10', de, 8.5, 'C 0 8.5, D 8.5 9.5, E 9.5 10'],
    ['at the last beat nothing', 'C 0 10', de, 10, null],
    ['an empty pattern nothing', 'C 0 10', [], 1, null],
    ['no quality is the major triad', 'C 0 10', [{ root: 'F', beats: 1 } as Pattern[number]], 0, 'F 0 0.5, C 0.5 10'],
  ])('%s', (_, list, pattern, t, expected) => expect(text(pastePattern(chords(list), pattern, t, beats))).toBe(expected));

  it('needs beats', () => expect(pastePattern(chords('C 0 10'), de, 1, [])).toBeNull());

  it('gives the laid chords no confidence', () => {
    const result = pastePattern(chords('C 0 10'), de, 1, beats)!;
    expect(result.map((c) => c.confidence)).toEqual([null, null, null, null]);
  });
});

describe('rangeSelection', () => {
  const beats = every(0.5, 9);
  it.each([
    ['on chord boundaries: no cut', 'C 0 1, D 1 2, E 2 4', 0.9, 2.1, null, { from: 1, to: 1 }],
    ['either direction', 'C 0 1, D 1 2, E 2 4', 2.1, -0.2, null, { from: 0, to: 1 }],
    ['inside chords: both ends cut', 'C 0 2, D 2 4', 1.1, 2.9, 'C 0 1, C 1 2, D 2 3, D 3 4', { from: 1, to: 2 }],
    ['one end cut', 'C 0 2, D 2 4', 0, 2.9, 'C 0 2, D 2 3, D 3 4', { from: 0, to: 1 }],
  ])('%s', (_, list, t0, t1, cut, range) => {
    const result = rangeSelection(chords(list), beats, t0, t1);
    expect(text(result!.chords)).toBe(cut);
    expect(result!.range).toEqual(range);
  });

  it.each([
    ['both ends at one beat', [0, 0.5, 1], 0.4, 0.6],
    ['fewer than two beats', [0], 0, 3],
  ])('%s: nothing', (_, beats, t0, t1) => expect(rangeSelection(chords('C 0 2'), beats, t0, t1)).toBeNull());

  it('selects nothing when no chord starts at the first beat', () => {
    expect(rangeSelection(chords('C 1 2'), beats, 0, 2)).toEqual({ chords: null, range: null });
  });
});

describe('selectionBeats', () => {
  const beats = every(0.5, 9);
  it.each([
    ['one chord over four beats', 'C 0 2, D 2 4', { from: 0, to: 0 }, { start: 0, end: 4 }],
    ['a chord inside one beat', 'C 0 1.1, D 1.1 1.3, E 1.3 4', { from: 1, to: 1 }, { start: 2, end: 2 }],
    ['a missing end chord', 'C 0 2', { from: 0, to: 3 }, null],
  ])('%s', (_, list, range, expected) => expect(selectionBeats(chords(list), beats, range)).toEqual(expected));

  it('needs two beats', () => expect(selectionBeats(chords('C 0 2'), [0], { from: 0, to: 0 })).toBeNull());
});

describe('withChordReplaced', () => {
  it('replaces root and quality at the index, and nothing outside the list', () => {
    expect(text(withChordReplaced(chords('C 0 1, D 1 2'), 1, 'A#', 'm7'))).toBe('C 0 1, A#m7 1 2');
    expect(withChordReplaced(chords('C 0 1'), 1, 'A', '')).toBeNull();
  });
});

describe('EditHistory', () => {
  const entry = (label: string) => ({ chords: chords('C 0 1'), label });

  it('keeps the last fifty steps each way', () => {
    const history = new EditHistory();
    for (let i = 1; i <= 51; i++) history.push(entry(`edit ${i}`));
    const undone: string[] = [];
    for (let step = history.undo(); step; step = history.undo()) {
      undone.push(step.label);
      history.pushRedo(step);
    }
    expect(undone).toHaveLength(50);
    expect(undone.at(-1)).toBe('edit 2');
    for (let i = 0; i < 5; i++) history.pushRedo(entry('extra'));
    let redone = 0;
    while (history.redo()) redone += 1;
    expect(redone).toBe(50);
  });

  it.each([
    ['a new edit empties the redo stack', (h: EditHistory) => h.push(entry('new')), false],
    ['a redo step back keeps it', (h: EditHistory) => h.pushUndoRaw(entry('back')), true],
  ])('%s', (_, then, canRedo) => {
    const history = new EditHistory();
    history.push(entry('one'));
    history.pushRedo(history.undo()!);
    then(history);
    expect(history.canRedo).toBe(canRedo);
    expect(history.canUndo).toBe(true);
  });

  it('clears both stacks', () => {
    const history = new EditHistory();
    history.push(entry('one'));
    history.pushRedo(entry('two'));
    history.clear();
    expect([history.canUndo, history.canRedo, history.undo(), history.redo()]).toEqual([false, false, null, null]);
  });
});

describe('the picker roots', () => {
  it.each([
    ['+2 shows A as B', 'A', 2, 'B'],
    ['-1 shows C as B, with sharps', 'C', -1, 'B'],
    ['0 shows a flat as its sharp', 'Bb', 0, 'A#'],
    ['no chord stays', 'N', 3, 'N'],
  ])('%s', (_, stored, semitones, heard) => expect(heardRoot(stored, semitones)).toBe(heard));

  it.each([
    ['C picked at +2 stores A#', 'C', 2, 'A#'],
    ['B picked at -1 stores C', 'B', -1, 'C'],
    ['at 0 what was picked', 'F#', 0, 'F#'],
  ])('%s', (_, picked, semitones, stored) => expect(storedRoot(picked, semitones)).toBe(stored));
});

describe('hasChordEdits', () => {
  const detected: ChordDto[] = [
    { start_sec: 0, end_sec: 2, root: 'A', quality: 'm', confidence: null },
    { start_sec: 2, end_sec: 4, root: 'E', quality: '7', confidence: null },
  ];
  const changed = (change: Partial<ChordDto>) => [detected[0], { ...detected[1], ...change }];
  it.each([
    ['no analysis', null, false],
    ['no detected chords kept', { chords: changed({ root: 'F' }), has_original_chords: false, original_chords: null }, false],
    ['the detected chords shown', { chords: detected, has_original_chords: true, original_chords: detected }, false],
    ['only a confidence differs', { chords: changed({ confidence: 0.5 }), has_original_chords: true, original_chords: detected }, false],
    ['another root', { chords: changed({ root: 'F' }), has_original_chords: true, original_chords: detected }, true],
    ['another quality', { chords: changed({ quality: '' }), has_original_chords: true, original_chords: detected }, true],
    ['a moved boundary', { chords: changed({ start_sec: 2.5 }), has_original_chords: true, original_chords: detected }, true],
    ['a chord more', { chords: [...detected, detected[1]], has_original_chords: true, original_chords: detected }, true],
    ['kept but not sent: counts as edited', { chords: detected, has_original_chords: true, original_chords: null }, true],
  ])('%s: %s', (_, analysis, edited) => expect(hasChordEdits(analysis)).toBe(edited));
});
