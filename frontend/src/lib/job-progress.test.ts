import { describe, expect, it } from 'vitest';
import { barFillPercent, importTitle, jobEnded, percentText, reprocessText, toastFillPercent } from './job-progress';

describe('import toast texts', () => {
  it.each([
    ['resolving', 'Resolving'],
    ['downloading', 'Downloading'],
    ['converting', 'Converting'],
    ['hashing', 'Hashing'],
    ['decoding', 'Decoding audio'],
    ['preparing', 'Preparing'],
    ['separating', 'Separating stems'],
    ['analyzing', 'Analyzing'],
    ['done', 'Import complete'],
    ['error', 'Import failed'],
    ['cancelled', 'Import cancelled'],
    ['loading_stems', 'loading_stems'],
    ['toString', 'toString'],
  ])('%s reads "%s"', (stage, title) => expect(importTitle(stage)).toBe(title));

  it.each([
    [0, '0%', 2, 0],
    [null, '0%', 2, 0],
    [0.004, '0%', 2, 0.4],
    [0.25, '25%', 25, 25],
    [0.996, '100%', 100, 99.6],
    [1, '100%', 100, 100],
    [Number.NaN, '0%', 2, 0],
  ])('%s: text %s, toast fill %s %, bar fill %s %', (fraction, text, toast, bar) => {
    expect(percentText(fraction)).toBe(text);
    expect(toastFillPercent(fraction)).toBe(toast);
    expect(barFillPercent(fraction)).toBeCloseTo(bar, 9);
  });

  it.each([
    ['done', true],
    ['error', true],
    ['cancelled', true],
    ['separating', false],
  ])('%s has ended: %s', (stage, ended) => expect(jobEnded(stage)).toBe(ended));
});

describe('the reprocess label', () => {
  it.each([
    ['the engine once', 'Detecting beats · beat_this+crema', 'beats', 'beat_this+crema', 'Detecting beats'],
    ['a message without the engine', 'Decoding cached original.flac', 'decoding', null, 'Decoding cached original.flac'],
    ['an engine the message does not end with', 'Separating stems', 'separating', 'demucs', 'Separating stems'],
    ['the engine alone is not a message', ' · librosa_cqt', 'chroma_similarity', 'librosa_cqt', 'chroma_similarity'],
    ['no message: the stage', '', 'key', 'refinement', 'key'],
    ['the ending only counts with its dot', 'Running demucs', 'separating', 'demucs', 'Running demucs'],
  ])('%s', (_, message, stage, engine, text) => expect(reprocessText(message, stage, engine)).toBe(text));
});
