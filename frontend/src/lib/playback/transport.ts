// The transport operations the dock, the chord views and the key bindings use, and the ticker
// that copies the engine's clock into the `transport` store on every animation frame.
import { get, type Writable } from 'svelte/store';
import type { PlaybackEngine } from './engine';
import type { TransportState } from './stores';

/** Animation frames, as the browser hands them out. */
export interface FrameClock {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

export const animationFrames: FrameClock = {
  request: (callback) => requestAnimationFrame(() => callback()),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export class TransportControl {
  private frame: number | null = null;
  /** Where the user asked to be while the stems loaded, or null. */
  private seekWhileLoading: number | null = null;

  constructor(
    private readonly engine: PlaybackEngine,
    private readonly store: Writable<TransportState>,
    private readonly frames: FrameClock,
  ) {}

  /** Plays from the position (nothing plays without a loaded song). */
  play(): void {
    this.engine.play();
    this.store.update((state) => ({ ...state, isPlaying: this.engine.isPlaying }));
    this.startTicker();
  }

  pause(): void {
    this.engine.pause();
    this.stopTicker();
    this.store.update((state) => ({ ...state, isPlaying: false, positionSec: this.engine.currentTime() }));
  }

  togglePlay(): void {
    if (this.engine.isPlaying) this.pause();
    else this.play();
  }

  /** Stops and returns to the start. */
  stop(): void {
    this.engine.stop();
    this.stopTicker();
    this.store.update((state) => ({ ...state, isPlaying: false, positionSec: 0 }));
  }

  /**
   * Moves to song time `t` seconds; the engine bounds it by the song. While the song's stems
   * load, the position is shown at once and taken by the engine once they have loaded.
   */
  seek(t: number): void {
    if (get(this.store).loading) {
      this.seekWhileLoading = Math.max(0, t);
      this.store.update((state) => ({ ...state, positionSec: this.seekWhileLoading ?? 0 }));
      return;
    }
    this.engine.seek(t);
    this.store.update((state) => ({
      ...state,
      positionSec: this.engine.currentTime(),
      isPlaying: this.engine.isPlaying,
    }));
    if (this.engine.isPlaying) this.startTicker();
  }

  /**
   * Moves by `deltaSec` from the position shown: never before 0, nor past the end when the
   * duration is known.
   */
  seekBy(deltaSec: number): void {
    const { positionSec, durationSec } = get(this.store);
    const target = Math.max(0, positionSec + deltaSec);
    this.seek(durationSec > 0 ? Math.min(durationSec, target) : target);
  }

  /** The song has loaded: the engine moves to where the user asked to be while it loaded. */
  loaded(): void {
    const target = this.seekWhileLoading;
    this.seekWhileLoading = null;
    if (target !== null) this.seek(target);
  }

  /** A song change or a failed load forgets a position asked for during the load. */
  forgetSeekWhileLoading(): void {
    this.seekWhileLoading = null;
  }

  stopTicker(): void {
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
  }

  private startTicker(): void {
    if (this.frame === null) this.frame = this.frames.request(this.tick);
  }

  /** Copies the clock; after the frame on which playback has ended, it stops itself. */
  private readonly tick = (): void => {
    this.frame = null;
    const playing = this.engine.isPlaying;
    this.store.update((state) => ({ ...state, positionSec: this.engine.currentTime(), isPlaying: playing }));
    if (playing) this.frame = this.frames.request(this.tick);
  };
}
