import { describe, expect, it } from 'vitest';
import type { ReprocessEntry } from '../stores';
import { OVERSCAN_ROWS, filterSongs, listParts, rowsInView, songChip, unplayableText, type ListPart } from '.';

describe('the search filter', () => {
  const songs = [{ title: 'My ABC Song' }, { title: 'Hijaz Night' }, { title: 'abc again' }, { title: 'Ümit' }];
  const titles = (query: string) => filterSongs(songs, query).map((song) => song.title);

  it.each([
    ['empty: every song', '', ['My ABC Song', 'Hijaz Night', 'abc again', 'Ümit']],
    ['spaces only: every song', '   ', ['My ABC Song', 'Hijaz Night', 'abc again', 'Ümit']],
    ['case-blind, in received order', 'abc', ['My ABC Song', 'abc again']],
    ['trimmed before matching', '  NIGHT ', ['Hijaz Night']],
    ['inner spaces count', 'c s', ['My ABC Song']],
    ['non-ASCII letters fold too', 'ümIT', ['Ümit']],
    ['no match', 'xyz', []],
  ])('%s', (_, query, expected) => expect(titles(query)).toEqual(expected));
});

describe("a song's chip", () => {
  const reprocess = (scope: 'analysis' | 'stems', stage: string): ReprocessEntry => ({
    jobId: 1,
    songId: 1,
    scope,
    stage,
    engine: null,
    percent: 0.3,
    message: `${stage}…`,
    cancelling: false,
  });

  it.each([
    ['ready: none', 'ready', null, null],
    ['importing', 'importing', null, { text: 'Importing', tone: 'status', tooltip: null }],
    ['separating', 'separating', null, { text: 'Separating', tone: 'status', tooltip: null }],
    ['analyzing', 'analyzing', null, { text: 'Analyzing', tone: 'status', tooltip: null }],
    ['error: failed', 'error', null, { text: 'Failed', tone: 'failed', tooltip: null }],
    ['an unknown status reads as itself', 'queued', null, { text: 'queued', tone: 'status', tooltip: null }],
    ['a status named like an object key reads as itself', 'constructor', null, { text: 'constructor', tone: 'status', tooltip: null }],
    ['a running stems reprocess wins over a failure', 'error', reprocess('stems', 'separating'),
      { text: 'Reprocessing', tone: 'reprocessing', tooltip: 'separating…' }],
    ['a running analysis reprocess', 'ready', reprocess('analysis', 'chords'),
      { text: 'Reanalyzing', tone: 'reprocessing', tooltip: 'chords…' }],
    ['a reprocess showing its cancellation still runs', 'ready', reprocess('analysis', 'cancelled'),
      { text: 'Reanalyzing', tone: 'reprocessing', tooltip: 'cancelled…' }],
    ['a finished reprocess leaves the status', 'ready', reprocess('stems', 'done'), null],
    ['a failed reprocess leaves the status', 'error', reprocess('stems', 'error'), { text: 'Failed', tone: 'failed', tooltip: null }],
  ] as const)('%s', (_, status, entry, expected) => expect(songChip(status, entry)).toEqual(expected));

  it.each([
    ['a failed song: its reason', 'error', null, 'decode failed'],
    ['a failed song being reprocessed: the job\'s message', 'error', reprocess('stems', 'separating'), 'separating…'],
    ['a song that did not fail: none', 'analyzing', null, null],
  ] as const)('the tooltip of %s', (_, status, entry, tooltip) =>
    expect(songChip(status, entry, 'decode failed')?.tooltip).toBe(tooltip));
});

describe('what the transport says of a song it cannot play', () => {
  const stems = 'vocals stem missing: /home/me/Kivo/cache/ab/vocals.flac';
  it.each([
    ['a failed song: why', { status: 'error', error_message: 'interrupted (app exited during processing)' },
      'Failed: interrupted (app exited during processing)'],
    ['a failed song without a reason: the stems error', { status: 'error' }, `Stems unavailable: ${stems}`],
    ['a song being imported', { status: 'importing' }, 'Importing… it plays once it is ready'],
    ['a song being analysed', { status: 'analyzing' }, 'Analyzing… it plays once it is ready'],
    ['a ready song: the stems error', { status: 'ready', error_message: 'old' }, `Stems unavailable: ${stems}`],
    ['a song not in the list: the stems error', null, `Stems unavailable: ${stems}`],
  ] as const)('%s', (_, song, text) => expect(unplayableText(song, stems)).toBe(text));
});

describe('the rows in the page', () => {
  it.each([
    ['an empty list', 0, 0, 500, { first: 0, last: 0 }],
    ['the top: the view and the rows below it', 1000, 0, 500, { first: 0, last: 10 + OVERSCAN_ROWS }],
    ['the middle: rows beyond both edges', 1000, 5000, 500, { first: 100 - OVERSCAN_ROWS, last: 110 + OVERSCAN_ROWS }],
    ['the bottom: never past the last row', 1000, 49500, 500, { first: 990 - OVERSCAN_ROWS, last: 1000 }],
    ['a short list: every row', 3, 0, 500, { first: 0, last: 3 }],
    ['a view not laid out yet', 1000, 0, 0, { first: 0, last: OVERSCAN_ROWS }],
    ['scrolled beyond a list that shrank', 5, 5000, 500, { first: 5, last: 5 }],
  ])('%s', (_, count, scrollTop, viewHeight, expected) => expect(rowsInView(count, 50, scrollTop, viewHeight)).toEqual(expected));

  const shape = (parts: ListPart[]) => parts.map((part) => (part.kind === 'row' ? part.index : `gap ${part.rows}`));

  it.each([
    ['all rows: no gap', 4, [0, 4], [], [0, 1, 2, 3]],
    ['the middle: a gap on each side', 10, [4, 6], [], ['gap 4', 4, 5, 'gap 4']],
    ['a pinned row above the view keeps its place', 10, [6, 8], [1], ['gap 1', 1, 'gap 4', 6, 7, 'gap 2']],
    ['a pinned row inside the view is shown once', 10, [0, 3], [2], [0, 1, 2, 'gap 7']],
    ['a pinned row out of range is ignored', 5, [0, 2], [7, -1], [0, 1, 'gap 3']],
    ['an empty list', 0, [0, 0], [0], []],
  ] as const)('%s', (_, count, [first, last], pinned, expected) =>
    expect(shape(listParts(count, { first, last }, pinned))).toEqual(expected),
  );

  it('keys each gap by the row before it', () => {
    expect(listParts(10, { first: 4, last: 6 }, []).filter((part) => part.kind === 'gap')).toEqual([
      { kind: 'gap', rows: 4, after: -1 },
      { kind: 'gap', rows: 4, after: 5 },
    ]);
  });
});
