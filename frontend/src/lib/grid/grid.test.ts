import { describe, expect, it } from 'vitest';
import type { ChordDto } from '../api';
import { chord } from '../../mock';
import { gridCells, gridPosition, gridRows, scrollToShow, type GridSource } from '.';

/** Beats every second from 0; A minor unless a test says otherwise. */
const song = (beats: number, chords: ChordDto[], key: Partial<GridSource> = {}): GridSource => ({
  beat_times: Array.from({ length: beats }, (_, i) => i),
  chords,
  key_root_pc: 9,
  key_scale: 'Minor',
  ...key,
});

/** Each cell as label/function, with "!" marking a no-chord cell. */
const cellText = (source: GridSource, simplify = false, semitones = 0) =>
  gridCells(source, simplify, semitones).map((c) => `${c.label}/${c.fn}${c.isNoChord ? '!' : ''}`);

describe('grid cells', () => {
  it.each([
    ['one label per chord, dots where it goes on', song(4, [chord(0, 2, 'A', 'm'), chord(2, 4, 'E', '7')]), [
      'Am/tonic', '·/tonic', 'E7/dominant', '·/dominant']],
    ['a chord starting between beats shows from the first beat inside it', song(3, [chord(0, 0.5, 'A'), chord(0.5, 3, 'D', 'm')]), [
      'A/tonic', 'Dm/subdominant', '·/subdominant']],
    ['a chord wholly between two beats never shows', song(3, [chord(0, 1, 'A'), chord(1.2, 1.8, 'G'), chord(1.8, 3, 'E')]), [
      'A/tonic', '—/none!', 'E/dominant']],
    ['a gap shows a dash on every beat', song(4, [chord(0, 1, 'A'), chord(3, 4, 'A')]), [
      'A/tonic', '—/none!', '—/none!', 'A/tonic']],
    ['a stretch of no chord shows a dash, then dots', song(3, [chord(0, 3, 'N')]), ['—/none!', '·/none!', '·/none!']],
    ['no-chord roots NC and X read as no chord too', song(2, [chord(0, 1, 'NC'), chord(1, 2, 'X')]), ['—/none!', '—/none!']],
    ['the same chord twice shows its name again', song(2, [chord(0, 1, 'G'), chord(1, 2, 'G')]), ['G/diatonic', 'G/diatonic']],
    ['no beats, no cells, even with chords', song(0, [chord(0, 4, 'A')]), []],
  ])('%s', (_, source, expected) => expect(cellText(source)).toEqual(expected));

  it.each([
    ['down a semitone: C#m → Cm', 'C#', 'm', false, -1, 'Cm'],
    ['up a semitone: B → C', 'B', '', false, 1, 'C'],
    ['simplified: F#m7b5 → F#dim', 'F#', 'm7b5', true, 0, 'F#dim'],
    ['simplified and moved: Bbmaj7/D down 2 → Ab', 'Bb', 'maj7/D', true, -2, 'Ab'],
  ])('%s', (_, root, quality, simplify, semitones, label) => {
    expect(gridCells(song(1, [chord(0, 1, root, quality)]), simplify, semitones)[0].label).toBe(label);
  });

  it('colours by the stored chord in the key, not by the transposed one', () => {
    expect(cellText(song(1, [chord(0, 1, 'E', '7')]), false, 5)).toEqual(['A7/dominant']);
  });

  it('uses the key-less rule without a key', () => {
    const keyless = { key_root_pc: null, key_scale: null };
    expect(cellText(song(2, [chord(0, 1, 'C', 'dim7'), chord(1, 2, 'C', '7')], keyless))).toEqual(['Cdim7/out', 'C7/tonic']);
  });
});

describe('grid layout', () => {
  const shape = (beats: number) =>
    gridRows(gridCells(song(beats, []), false, 0)).map((row) => row.bars.map((bar) => `${bar.index}:${bar.cells.length}`));

  it.each([
    [3, [['0:3']]],
    [4, [['0:4']]],
    [7, [['0:4', '1:3']]],
    [16, [['0:4', '1:4', '2:4', '3:4']]],
    [17, [['0:4', '1:4', '2:4', '3:4'], ['4:1']]],
    [70, [['0:4', '1:4', '2:4', '3:4'], ['4:4', '5:4', '6:4', '7:4'], ['8:4', '9:4', '10:4', '11:4'],
      ['12:4', '13:4', '14:4', '15:4'], ['16:4', '17:2']]],
    [0, []],
  ])('%i beats', (beats, expected) => expect(shape(beats)).toEqual(expected));

  const beats = [0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5];
  it.each([
    ['before the first beat', 0.2, { beat: -1, bar: -1, row: -1 }],
    ['on the first beat', 0.5, { beat: 0, bar: 0, row: 0 }],
    ['between beats', 1.7, { beat: 2, bar: 0, row: 0 }],
    ['on beat 4 exactly: the second bar', 2.5, { beat: 4, bar: 1, row: 0 }],
    ['in the second row', 8.6, { beat: 16, bar: 4, row: 1 }],
  ])('position %s', (_, position, expected) => expect(gridPosition(beats, position)).toEqual(expected));

  it('has no position without beats', () => expect(gridPosition([], 3)).toEqual({ beat: -1, bar: -1, row: -1 }));
});

describe('scrolling a row into view', () => {
  it.each([
    ['already whole', 40, 30, 0, 100, null],
    ['below: its bottom meets the view bottom', 120, 30, 0, 100, 50],
    ['above: its top meets the view top', 10, 30, 50, 100, 10],
    ['partly cut at the bottom', 90, 30, 0, 100, 20],
    ['taller than the view: from its top', 120, 150, 0, 100, 120],
  ])('%s', (_, top, height, scrollTop, viewHeight, expected) =>
    expect(scrollToShow(top, height, scrollTop, viewHeight)).toBe(expected));
});
