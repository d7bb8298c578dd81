// Arithmetic on a song's beat times (ascending seconds) and ordered searches over timed lists.

/**
 * The first index in 0..count whose item `isPast` holds, for a predicate that is false up to
 * some index and true from there on (count when it never holds).
 */
export function firstIndexWhere(count: number, isPast: (index: number) => boolean): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (isPast(middle)) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** The number of beats before `t`, which is also the index of the first beat at or after it. */
export const beatsBefore = (beats: ArrayLike<number>, t: number): number =>
  firstIndexWhere(beats.length, (i) => beats[i] >= t);

/**
 * The beat nearest to `t` (the earlier of two on a tie); the first beat when `t` is not after
 * it, the last when `t` is not before it, `t` itself without beats.
 */
export function nearestBeat(beats: readonly number[], t: number): number {
  if (beats.length === 0) return t;
  if (t <= beats[0]) return beats[0];
  const last = beats[beats.length - 1];
  if (t >= last) return last;
  const after = beatsBefore(beats, t);
  const later = beats[after];
  const earlier = beats[after - 1];
  return t - earlier <= later - t ? earlier : later;
}

/**
 * The smallest gap between consecutive beats among the first twenty, the scale at which
 * boundaries count as "at a beat"; 0.25 s with fewer than two beats.
 */
export function minBeatInterval(beats: readonly number[]): number {
  if (beats.length < 2) return 0.25;
  let smallest = Infinity;
  for (let i = 1; i <= Math.min(20, beats.length - 1); i++) smallest = Math.min(smallest, beats[i] - beats[i - 1]);
  return smallest;
}

/** The index of the last beat not later than `t`; 0 without beats or before the first beat. */
export function beatIndexAtOrBefore(beats: readonly number[], t: number): number {
  if (beats.length === 0 || t < beats[0]) return 0;
  return firstIndexWhere(beats.length, (i) => beats[i] > t) - 1;
}
