import { describe, expect, it } from 'vitest';
import {
  bpmText,
  displayLabel,
  harmonicFunction,
  keyText,
  parseRoot,
  sharpRootName,
  simplifyQuality,
  transposeLabel,
  transposeRootName,
} from '.';

describe('parseRoot', () => {
  it.each([
    ['C', { pc: 0, length: 1 }],
    ['C#m7', { pc: 1, length: 2 }],
    ['Cb', { pc: 11, length: 2 }],
    ['Bb', { pc: 10, length: 2 }],
    ['B#', { pc: 0, length: 2 }],
    ['c', { pc: 0, length: 1 }],
    ['Am', { pc: 9, length: 1 }],
    ['N', null],
    ['X', null],
    ['', null],
    ['H7', null],
  ])('%s', (label, root) => expect(parseRoot(label)).toEqual(root));
});

describe('simplifyQuality', () => {
  it.each([
    ['', ''], ['m', 'm'], ['dim', 'dim'], ['aug', 'aug'],
    ['dim7', 'dim'], ['m7b5', 'dim'],
    ['m7', 'm'], ['m6', 'm'], ['mMaj7', 'm'],
    ['maj7', ''], ['7', ''], ['6', ''], ['sus2', ''], ['sus4', ''], ['5', ''],
    ['sus2/G', ''], ['m7/E', 'm'],
    // Qualities outside the vocabulary fall back on their first letters.
    ['m9', 'm'], ['maj9', ''], ['dim9', 'dim'], ['aug7', 'aug'], ['add9', ''],
  ])('%s gives "%s"', (quality, triad) => expect(simplifyQuality(quality)).toBe(triad));

  it('shapes the displayed label only when asked', () => {
    expect(displayLabel('F#', 'm7b5', false)).toBe('F#m7b5');
    expect(displayLabel('F#', 'm7b5', true)).toBe('F#dim');
    expect(displayLabel('N', '', true)).toBe('N');
  });
});

describe('transposition', () => {
  it.each([
    ['C#m7', -1, 'Cm7'],
    ['C#m7', 1, 'Dm7'],
    ['Bb', 2, 'C'],
    ['A', -3, 'Gb'],
    ['A', 3, 'C'],
    ['A', -12, 'A'],
    ['A', 13, 'A#'],
    ['Ebmaj7', -14, 'Dbmaj7'],
    ['G/B', 2, 'A/B'],
    ['N', 5, 'N'],
    ['NC', -2, 'NC'],
    ['X', 1, 'X'],
    ['', 4, ''],
    ['?', 1, '?'],
  ])('%s by %i gives %s', (label, semitones, moved) => expect(transposeLabel(label, semitones)).toBe(moved));

  it.each([
    ['C#m7', -1, 'C'],
    ['Bb', 1, 'B'],
    ['Db', 0, 'C#'],
    ['N', 3, 'N'],
    ['', 3, ''],
  ])('root of %s by %i is %s', (label, semitones, root) => expect(transposeRootName(label, semitones)).toBe(root));

  it.each([
    ['Db', 'C#'],
    ['Bbm', 'A#'],
    ['Cb', 'B'],
    ['N', 'N'],
    ['', ''],
  ])('the sharp name of %s is %s', (label, root) => expect(sharpRootName(label)).toBe(root));
});

describe('harmonicFunction', () => {
  it.each([
    // A minor (pitch class 9).
    ['A', 9, 'Minor', 'tonic'],
    ['E7', 9, 'Minor', 'dominant'],
    ['Dm', 9, 'Minor', 'subdominant'],
    ['A#', 9, 'Minor', 'bII'],
    ['G', 9, 'Minor', 'diatonic'],
    ['G#', 9, 'Minor', 'out'],
    ['N', 9, 'Minor', 'none'],
    ['', 9, 'Minor', 'none'],
    // Only the root decides; the classifier reads upper-case roots only.
    ['Am7b5', 9, 'Minor', 'tonic'],
    ['a', 9, 'Minor', 'none'],
    ['Ab', 9, 'Minor', 'out'],
    ['Cb', 11, 'Major', 'tonic'],
    ['E#', 5, 'Major', 'tonic'],
    ['Bb/D', 9, 'Minor', 'bII'],
    // The bII test comes before the scale test.
    ['Db', 0, 'Hidjaz', 'bII'],
    ['Db', 0, 'Major', 'bII'],
    ['E', 0, 'Hidjaz', 'diatonic'],
    ['Eb', 0, 'Hidjaz', 'out'],
    // A scale name with a slash reads its first part.
    ['F#', 0, 'Niavent/Extra', 'diatonic'],
    // An unknown scale, or no key at all, falls back on the key-less rule.
    ['Cm', 0, 'Lydian', 'diatonic'],
    ['Cdim7', null, null, 'out'],
    ['Cmaj7', null, 'Minor', 'diatonic'],
    ['C7', 4, null, 'tonic'],
    ['Am', null, null, 'diatonic'],
    ['X', null, null, 'none'],
  ])('%s in %s %s is %s', (label, root, scale, fn) => expect(harmonicFunction(label, root, scale)).toBe(fn));

});

describe('keyText', () => {
  const key = (key_root_pc: number | null, key_scale: string | null, key_confidence: number | null, text = 'A minor') => ({
    key: text,
    key_root_pc,
    key_scale,
    key_confidence,
  });
  it.each([
    [key(9, 'Harmonic Minor', 72.6), 'A Minor', 'Harmonic Minor · 73%'],
    [key(9, 'Ousak', null), 'A Minor', 'Ousak'],
    [key(14, 'Major', 50), 'D Major', 'Major · 50%'],
    [key(-3, 'Hidjazkar', 99.5), 'A Hidjaz', 'Hidjazkar · 100%'],
    [key(0, 'Peiraiotikos', 61), 'C Major', 'Peiraiotikos · 61%'],
    [key(null, 'Minor', 61), 'A minor', 'Minor · 61%'],
    [key(9, null, 80), 'A minor', null],
    [key(null, null, null, ''), '—', null],
  ])('%o', (fields, text, detail) => expect(keyText(fields)).toEqual({ text, detail }));

  it('shows a dash without an analysis', () => expect(keyText(null)).toEqual({ text: '—', detail: null }));

  it.each([
    [119.5, '120'],
    [87.4, '87'],
    [null, '—'],
    [Number.NaN, '—'],
  ])('tempo %s shows %s', (bpm, text) => expect(bpmText(bpm)).toBe(text));
});
