// Where the metronome clicks: the song times of each tick pattern, and the count-in's length.

/** "half-down" clicks on the 1st, 3rd, 5th … beat, "half-up" on the 2nd, 4th …; "eighth" adds midpoints. */
export type TickRate = 'quarter' | 'eighth' | 'half-down' | 'half-up';

/** Beats per bar of the count-in. */
export const COUNT_IN_BEATS_PER_BAR = 4;

/** The beat interval assumed with fewer than two beats, seconds. */
const DEFAULT_BEAT_INTERVAL_SEC = 0.5;

/** Intervals at the start of the song that the count-in's tempo is taken from. */
const COUNT_IN_INTERVALS = 8;

/** The song times (seconds) at which a pattern clicks over the beat times; none without beats. */
export function clickTimes(beats: readonly number[], tickRate: TickRate): number[] {
  switch (tickRate) {
    case 'quarter':
      return [...beats];
    case 'half-down':
      return beats.filter((_, i) => i % 2 === 0);
    case 'half-up':
      return beats.filter((_, i) => i % 2 === 1);
    case 'eighth':
      return beats.flatMap((beat, i) => (i + 1 < beats.length ? [beat, (beat + beats[i + 1]) / 2] : [beat]));
  }
}

/** The mean of the song's first (up to eight) beat intervals, or 0.5 s without a positive one. */
export function averageBeatInterval(beats: readonly number[]): number {
  const intervals = Math.min(COUNT_IN_INTERVALS, beats.length - 1);
  if (intervals < 1) return DEFAULT_BEAT_INTERVAL_SEC;
  const mean = (beats[intervals] - beats[0]) / intervals;
  return mean > 0 ? mean : DEFAULT_BEAT_INTERVAL_SEC;
}

/**
 * Seconds of the count-in: its bars of four beats at the song's opening tempo, played at the
 * current speed (at half speed a bar lasts twice as long, so the count-in leads into the song
 * at the tempo the song then plays at). 0 without bars.
 */
export function countInDurationSec(beats: readonly number[], bars: number, speed: number): number {
  if (bars <= 0) return 0;
  return (averageBeatInterval(beats) * COUNT_IN_BEATS_PER_BAR * bars) / speed;
}
