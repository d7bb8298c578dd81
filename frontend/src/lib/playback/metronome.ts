// The metronome: clicks on the song's beats in a tick pattern, scheduled a little ahead of the
// audio clock by a 100 ms timer so that timer jitter never moves a click, and the count-in's
// clicks before the song starts.
import type { AudioBufferLike, AudioContextLike, AudioNodeLike, BufferSourceLike, StemPlayerLike } from './audio';
import { clickSamples } from './click-sound';
import { COUNT_IN_BEATS_PER_BAR, clickTimes, type TickRate } from './click-times';

export const SCHEDULER_PERIOD_MS = 100;
/** How far ahead of the audio clock a pass schedules, seconds. */
export const SCHEDULE_HORIZON_SEC = 0.2;
/** Every click starts this long after its computed time, in step with the stretched stems. */
export const CLICK_DELAY_SEC = 0.1;
/** A click due sooner than this is dropped rather than started late. */
const MIN_LEAD_SEC = 0.005;
/** On a reschedule, clicks starting this soon are left to sound. */
const KEEP_WITHIN_SEC = 0.03;
/** A click this far behind the position still counts as due. */
const PAST_TOLERANCE_SEC = 0.01;
/** A pass looks this much further than its horizon before it stops. */
const LOOK_BEYOND_SEC = 0.5;
export const MAX_COUNT_IN_BARS = 8;
/** Clock times closer than this are the same time (they differ only by rounding). */
const SAME_TIME_SEC = 1e-9;

/** What the metronome reads of the playback it clicks along with. */
export interface MetronomeHost {
  readonly ctx: AudioContextLike | null;
  /** The node every click plays into. */
  readonly clickOutput: AudioNodeLike | null;
  readonly isPlaying: boolean;
  readonly countInActive: boolean;
  /** Audio-clock time at which the song itself starts, after the count-in. */
  readonly songStart: number;
  /** Song time at which playback started. */
  readonly pausedAt: number;
  readonly speed: number;
  /** The song position, seconds. */
  currentTime(): number;
}

export interface MetronomeSettings {
  enabled?: boolean;
  beatTimes?: readonly number[];
  /** Taken to a whole number within 0..8. */
  countInBars?: number;
  tickRate?: TickRate;
}

interface ScheduledClick {
  /** Audio-clock start, seconds. */
  startSec: number;
  /** The song time in whole milliseconds; null for a count-in click. */
  songTimeMs: number | null;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export class Metronome {
  private enabled = false;
  private bars = 0;
  private tickRate: TickRate = 'quarter';
  private beatTimes: number[] = [];
  private clickTimes: number[] = [];
  private configHash = '';
  private timer: ReturnType<typeof setInterval> | null = null;
  private scheduledUntil = 0;
  /** The clicks not yet ended, count-in clicks included. */
  private readonly pending = new Map<BufferSourceLike, ScheduledClick>();
  /** Song times (ms) whose click is scheduled. */
  private readonly scheduledSongTimes = new Set<number>();
  private clickBuffer: AudioBufferLike | null = null;

  constructor(private readonly host: MetronomeHost) {}

  get beats(): readonly number[] {
    return this.beatTimes;
  }

  get countInBars(): number {
    return this.bars;
  }

  /**
   * Applies the given settings. Nothing is rescheduled unless the beats, count-in, pattern or
   * switch changed; then, while playing, the schedule follows at once.
   */
  configure(settings: MetronomeSettings): void {
    const wasEnabled = this.enabled;
    if (settings.enabled !== undefined) this.enabled = settings.enabled;
    if (settings.beatTimes !== undefined) this.beatTimes = [...settings.beatTimes];
    if (settings.countInBars !== undefined) this.bars = clamp(Math.round(settings.countInBars), 0, MAX_COUNT_IN_BARS);
    if (settings.tickRate !== undefined) this.tickRate = settings.tickRate;
    this.clickTimes = clickTimes(this.beatTimes, this.tickRate);

    const beats = this.beatTimes;
    const hash = [
      beats.length,
      beats.length ? beats[0].toFixed(6) : '-',
      beats.length ? beats[beats.length - 1].toFixed(6) : '-',
      this.bars,
      this.tickRate,
      this.enabled ? 1 : 0,
    ].join('|');
    if (hash === this.configHash) return;
    this.configHash = hash;
    this.scheduledSongTimes.clear();
    if (!this.host.isPlaying) this.stopScheduler();
    else if (this.enabled && !wasEnabled) this.startScheduler();
    else this.resetSchedule();
  }

  /** Starts the look-ahead timer, when the metronome is on and it is not running yet. */
  startScheduler(): void {
    const ctx = this.host.ctx;
    if (!this.enabled || this.timer !== null || !ctx) return;
    this.scheduledUntil = ctx.currentTime;
    this.schedulePass();
    this.timer = setInterval(() => this.schedulePass(), SCHEDULER_PERIOD_MS);
  }

  /** Stops the timer and silences every click not yet ended, count-in clicks included. */
  stopScheduler(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    for (const source of this.pending.keys()) silence(source);
    this.pending.clear();
    this.scheduledUntil = this.host.ctx?.currentTime ?? 0;
  }

  /** Forgets which song times are scheduled (the position or the speed jumped). */
  forgetScheduledSongTimes(): void {
    this.scheduledSongTimes.clear();
  }

  /**
   * Schedules again for new settings while playing, so that no beat sounds twice and none is
   * lost: an earlier click that the schedule will place anew (at the new speed) is silenced,
   * as is one whose song time has left the pattern; a click about to sound, or one the
   * schedule would no longer place (its beat has passed), stays. Count-in clicks stay.
   */
  resetSchedule(): void {
    const ctx = this.host.ctx;
    if (!this.enabled || !ctx) return this.stopScheduler();
    const now = ctx.currentTime;
    const position = this.host.currentTime();
    const pattern = new Set(this.clickTimes.map((time) => Math.round(time * 1000)));
    for (const [source, click] of this.pending) {
      const songTimeMs = click.songTimeMs;
      if (songTimeMs === null) continue;
      const inPattern = pattern.has(songTimeMs);
      const placedAnew = inPattern && this.willSchedule(songTimeMs / 1000, now, position);
      if (click.startSec <= now + KEEP_WITHIN_SEC || (inPattern && !placedAnew)) {
        this.scheduledSongTimes.add(songTimeMs);
        continue;
      }
      silence(source);
      this.pending.delete(source);
      this.scheduledSongTimes.delete(songTimeMs);
    }
    this.scheduledUntil = now;
    this.schedulePass();
  }

  /** The count-in: its bars of four clicks evenly over `lengthSec` from `startSec` (audio clock). */
  scheduleCountInClicks(startSec: number, lengthSec: number): void {
    const clicks = this.bars * COUNT_IN_BEATS_PER_BAR;
    for (let i = 0; i < clicks; i++) this.scheduleClickAt(startSec + (i * lengthSec) / clicks, null);
  }

  /** One pass: schedules the pattern's clicks that fall within the horizon and are not scheduled yet. */
  private schedulePass(): void {
    const { ctx, isPlaying, speed } = this.host;
    if (!ctx || !isPlaying || !this.enabled || this.clickTimes.length === 0) return;
    const now = ctx.currentTime;
    const horizon = now + SCHEDULE_HORIZON_SEC;
    const position = this.host.currentTime();
    for (const songTime of this.clickTimes) {
      if (songTime < position - PAST_TOLERANCE_SEC) continue;
      if (songTime > position + (horizon - now) * speed + LOOK_BEYOND_SEC) break;
      const songTimeMs = Math.round(songTime * 1000);
      if (this.scheduledSongTimes.has(songTimeMs)) continue;
      const at = this.clickTimeFor(songTime, now, position);
      if (at === null || at <= this.scheduledUntil - SAME_TIME_SEC || at > horizon + SAME_TIME_SEC) continue;
      this.scheduleClickAt(at, songTimeMs);
    }
    this.scheduledUntil = horizon;
  }

  /**
   * The audio-clock time for the click of song time `songTime`: on the song's start during the
   * count-in (null for a time before it), else from the position at the current speed.
   */
  private clickTimeFor(songTime: number, now: number, position: number): number | null {
    const { countInActive, songStart, pausedAt, speed } = this.host;
    if (!countInActive) return now + (songTime - position) / speed;
    const at = songStart + (songTime - pausedAt) / speed;
    return at < songStart - MIN_LEAD_SEC ? null : at;
  }

  /** Whether this pass or a later one will schedule a click for `songTime`. */
  private willSchedule(songTime: number, now: number, position: number): boolean {
    if (songTime < position - PAST_TOLERANCE_SEC) return false;
    const at = this.clickTimeFor(songTime, now, position);
    return at !== null && at >= now + MIN_LEAD_SEC;
  }

  /** Plays one click CLICK_DELAY_SEC after audio-clock time `at`, unless `at` is (nearly) past. */
  private scheduleClickAt(at: number, songTimeMs: number | null): void {
    const { ctx, clickOutput } = this.host;
    if (!ctx || !clickOutput || at < ctx.currentTime + MIN_LEAD_SEC) return;
    const startSec = at + CLICK_DELAY_SEC;
    const source = ctx.createBufferSource();
    source.buffer = this.clickBuffer ??= makeClickBuffer(ctx);
    source.connect(clickOutput);
    source.onended = () => {
      this.pending.delete(source);
      source.disconnect();
    };
    source.start(startSec);
    this.pending.set(source, { startSec, songTimeMs });
    if (songTimeMs !== null) this.scheduledSongTimes.add(songTimeMs);
  }
}

function makeClickBuffer(ctx: AudioContextLike): AudioBufferLike {
  const samples = clickSamples(ctx.sampleRate);
  const buffer = ctx.createBuffer(1, samples.length, ctx.sampleRate);
  buffer.getChannelData(0).set(samples);
  return buffer;
}

/** Stops and disconnects a source; one that has already ended is left as it is. */
export function silence(source: BufferSourceLike | StemPlayerLike): void {
  source.onended = null;
  try {
    source.stop();
  } catch {
    // Never started or already stopped.
  }
  source.disconnect();
}
