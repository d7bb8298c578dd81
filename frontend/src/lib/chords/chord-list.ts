// Operations on a song's chord list. Each returns a new list of copied records, or null when
// it cannot apply; the list it was given is never changed.
import type { ChordDto, SongAnalysis } from '../api';
import { beatIndexAtOrBefore, beatsBefore, firstIndexWhere, minBeatInterval, nearestBeat } from './beats';

/** One chord of a copied run, measured in beats (at least 1). */
export interface PatternEntry {
  root: string;
  quality: string;
  beats: number;
}

/** A run of chords measured in beats, as copied. */
export type Pattern = PatternEntry[];

const copyChord = (chord: ChordDto): ChordDto => ({ ...chord });

export const copyChords = (list: readonly ChordDto[]): ChordDto[] => list.map(copyChord);

/** The same chords at the same times (confidence aside). */
export const sameChords = (a: readonly ChordDto[], b: readonly ChordDto[]): boolean =>
  a.length === b.length &&
  a.every((c, i) => c.start_sec === b[i].start_sec && c.end_sec === b[i].end_sec && c.root === b[i].root && c.quality === b[i].quality);

/**
 * Whether the chords shown differ from the detected ones the program keeps for the song. A
 * song whose kept list the program could not send counts as edited: a question too many
 * loses nothing.
 */
export function hasChordEdits(analysis: Pick<SongAnalysis, 'chords' | 'has_original_chords' | 'original_chords'> | null): boolean {
  if (!analysis?.has_original_chords) return false;
  return !analysis.original_chords || !sameChords(analysis.chords, analysis.original_chords);
}

/**
 * The index of the chord sounding at `t` (start ≤ t < end), or null in a gap and outside the
 * song. The list is in time order and its spans do not overlap.
 */
export function chordIndexAt<T>(list: readonly T[], t: number, start: (c: T) => number, end: (c: T) => number): number | null {
  const index = firstIndexWhere(list.length, (i) => start(list[i]) > t) - 1;
  return index >= 0 && t < end(list[index]) ? index : null;
}

const storedChordAt = (list: readonly ChordDto[], t: number) =>
  chordIndexAt(
    list,
    t,
    (c) => c.start_sec,
    (c) => c.end_sec,
  );

const same = (a: ChordDto, b: ChordDto) => a.root != null && a.quality != null && a.root === b.root && a.quality === b.quality;

/**
 * Neighbours with the same root and quality become one chord that keeps the first one's
 * start and confidence (a gap between them is absorbed). The list itself when none merge.
 */
export function mergeEqualNeighbours(list: readonly ChordDto[]): readonly ChordDto[] {
  if (list.length < 2) return list;
  const kept = [copyChord(list[0])];
  for (const chord of list.slice(1)) {
    const last = kept[kept.length - 1];
    if (same(last, chord)) last.end_sec = chord.end_sec;
    else kept.push(copyChord(chord));
  }
  return kept.length === list.length ? list : kept;
}

/**
 * Cuts the chord sounding at `t` in two at the beat nearest to `t`. Null in a gap, outside
 * the song, and when that beat lies within half the smallest beat gap of the chord's ends.
 */
export function splitAtNearestBeat(list: readonly ChordDto[], t: number, beats: readonly number[]): ChordDto[] | null {
  const index = storedChordAt(list, t);
  if (index === null) return null;
  const chord = list[index];
  const at = nearestBeat(beats, t);
  const margin = minBeatInterval(beats) / 2;
  if (Math.abs(at - chord.start_sec) < margin || Math.abs(at - chord.end_sec) < margin) return null;
  if (!(at > chord.start_sec && at < chord.end_sec)) return null;
  const result = copyChords(list);
  result.splice(index, 1, { ...chord, end_sec: at }, { ...chord, start_sec: at });
  return result;
}

/** The chords `from` to `to` (either order, bounded by the list) with the beats each spans. */
export function copyPattern(list: readonly ChordDto[], from: number, to: number, beats: readonly number[]): Pattern {
  const first = Math.max(0, Math.min(from, to));
  const last = Math.min(list.length - 1, Math.max(from, to));
  return list.slice(first, last + 1).map((chord) => ({
    root: chord.root,
    quality: chord.quality,
    beats: Math.max(1, beatsBefore(beats, chord.end_sec) - beatsBefore(beats, chord.start_sec)),
  }));
}

/**
 * Removes the chords `from` to `to`; the chord before them (or, at the start of the song,
 * the one after them) takes over their span. Null beyond the list and for the whole song.
 */
export function cutRange(list: readonly ChordDto[], from: number, to: number): ChordDto[] | null {
  if (list.length === 0) return null;
  const first = Math.max(0, Math.min(from, to));
  const last = Math.min(list.length - 1, Math.max(from, to));
  if (first > last || (first === 0 && last === list.length - 1)) return null;
  const result = copyChords(list);
  result.splice(first, last - first + 1);
  if (first === 0) result[0].start_sec = list[first].start_sec;
  else result[first - 1].end_sec = list[last].end_sec;
  return result;
}

/** The pattern laid beat by beat from `start`, cut at the last beat. */
function layPattern(pattern: Pattern, beats: readonly number[], start: number): ChordDto[] {
  const lastBeat = beats.length - 1;
  const laid: ChordDto[] = [];
  let cursor = start;
  for (const entry of pattern) {
    if (cursor >= lastBeat) break;
    const end = Math.min(cursor + entry.beats, lastBeat);
    if (!(beats[end] > beats[cursor])) break;
    laid.push({ start_sec: beats[cursor], end_sec: beats[end], root: entry.root ?? '', quality: entry.quality ?? '', confidence: null });
    cursor = end;
  }
  return laid;
}

/**
 * Lays `pattern` onto the beats from the beat nearest to `t`; the chords it covers give way
 * (one spanning the whole run keeps a piece on each side). Null for an empty pattern, without
 * beats, at the last beat, and when nothing could be laid.
 */
export function pastePattern(list: readonly ChordDto[], pattern: Pattern, t: number, beats: readonly number[]): ChordDto[] | null {
  if (pattern.length === 0 || beats.length === 0) return null;
  const start = beatsBefore(beats, nearestBeat(beats, t) - 1e-9);
  if (start >= beats.length - 1) return null;
  const laid = layPattern(pattern, beats, start);
  if (laid.length === 0) return null;
  const from = laid[0].start_sec;
  const to = laid[laid.length - 1].end_sec;
  const before = list.filter((c) => c.start_sec < from).map((c) => ({ ...c, end_sec: Math.min(c.end_sec, from) }));
  const after = list.filter((c) => c.end_sec > to).map((c) => ({ ...c, start_sec: Math.max(c.start_sec, to) }));
  return [...before, ...laid, ...after].sort((a, b) => a.start_sec - b.start_sec);
}

/** The list with one chord's root and quality replaced; null when the index is not in it. */
export function withChordReplaced(list: readonly ChordDto[], index: number, root: string, quality: string): ChordDto[] | null {
  if (!(index >= 0 && index < list.length)) return null;
  const result = copyChords(list);
  result[index] = { ...result[index], root, quality };
  return result;
}

/** What a range dragged across the chords selects, and the list with the cuts it needed. */
export interface RangeSelection {
  /** The list with chords cut at the range's ends, or null when no cut was needed. */
  chords: ChordDto[] | null;
  /** The chords from the one starting at the range's first beat to the one ending at its last, or null. */
  range: { from: number; to: number } | null;
}

/**
 * Selects the chords between the beats nearest to `t0` and `t1`, first cutting the chords
 * that cross those beats. Null with fewer than two beats and when both ends meet one beat.
 */
export function rangeSelection(list: readonly ChordDto[], beats: readonly number[], t0: number, t1: number): RangeSelection | null {
  if (beats.length < 2) return null;
  const a = nearestBeat(beats, Math.min(t0, t1));
  const b = nearestBeat(beats, Math.max(t0, t1));
  if (b <= a) return null;
  const cutAtA = splitAtNearestBeat(list, a, beats);
  const cutAtB = splitAtNearestBeat(cutAtA ?? list, b, beats);
  const chords = cutAtB ?? cutAtA;
  const result = chords ?? list;
  const tolerance = Math.max(0.000001, minBeatInterval(beats) / 4);
  const from = result.findIndex((c) => Math.abs(c.start_sec - a) <= tolerance);
  let to = result.length - 1;
  while (to >= 0 && !(Math.abs(result[to].end_sec - b) <= tolerance)) to--;
  return { chords, range: from >= 0 && to >= from ? { from, to } : null };
}

/**
 * The beats a selection spans: the beat at or before the first chord's start and the beat at
 * or before the last chord's end. Null with fewer than two beats or when either end chord is
 * not in the list.
 */
export function selectionBeats(
  list: readonly ChordDto[],
  beats: readonly number[],
  range: { from: number; to: number },
): { start: number; end: number } | null {
  const first = list[range.from];
  const last = list[range.to];
  if (beats.length < 2 || !first || !last) return null;
  return { start: beatIndexAtOrBefore(beats, first.start_sec), end: beatIndexAtOrBefore(beats, last.end_sec) };
}
