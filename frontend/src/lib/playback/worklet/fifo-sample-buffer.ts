/** Samples per frame: every buffer of the time-stretch engine holds interleaved stereo. */
export const CHANNELS = 2;

/**
 * Frames of store a buffer is made with: enough for every speed and transposition the page
 * offers, so that a playing stem never grows a buffer.
 */
export const INITIAL_STORE_FRAMES = 16_384;

/** Frames a buffer may reach by doubling its store before a new reserve is set. */
export const INITIAL_RESERVE_FRAMES = 131_072;

/**
 * A first-in first-out queue of interleaved stereo 32-bit frames.
 *
 * Stages read the unread frames straight from `samples` starting at `readIndex`, and write new
 * frames at the index `prepareAppend` returns before `commitAppend`; neither allocates unless
 * the queue has to grow past its store.
 */
export class FifoSampleBuffer {
  private store: Float32Array;
  private reserveFrames: number;
  private readFrame = 0;
  private frames = 0;

  constructor(storeFrames = INITIAL_STORE_FRAMES, reserveFrames = INITIAL_RESERVE_FRAMES) {
    this.store = new Float32Array(storeFrames * CHANNELS);
    this.reserveFrames = reserveFrames;
  }

  /** Frames stored and not yet read. */
  get frameCount(): number {
    return this.frames;
  }

  /** Frames the current store holds before the queue must move to a new one. */
  get capacityFrames(): number {
    return this.store.length / CHANNELS;
  }

  /** The current store; valid until the next call that appends. */
  get samples(): Float32Array {
    return this.store;
  }

  /** Sample index in `samples` of the first unread frame. */
  get readIndex(): number {
    return this.readFrame * CHANNELS;
  }

  /**
   * Makes room for `count` more frames and answers the sample index in `samples` where they go.
   * Room is first made by moving the unread frames to the front; when that is not enough, the
   * unread frames move to a larger store.
   */
  prepareAppend(count: number): number {
    const needed = this.frames + count;
    if (this.readFrame + needed > this.capacityFrames) {
      if (needed <= this.capacityFrames) {
        this.store.copyWithin(0, this.readIndex, (this.readFrame + this.frames) * CHANNELS);
      } else {
        this.grow(needed);
      }
      this.readFrame = 0;
    }
    return (this.readFrame + this.frames) * CHANNELS;
  }

  /**
   * Within the reserve the store doubles (or takes what is needed, if more); past it, the
   * reserve becomes twice the needed size.
   */
  private grow(needed: number): void {
    if (needed > this.reserveFrames) this.reserveFrames = 2 * needed;
    const frames = Math.min(this.reserveFrames, Math.max(needed, 2 * this.capacityFrames));
    const larger = new Float32Array(frames * CHANNELS);
    larger.set(this.store.subarray(this.readIndex, (this.readFrame + this.frames) * CHANNELS));
    this.store = larger;
  }

  /** Stores `count` frames written at the index the last `prepareAppend` answered. */
  commitAppend(count: number): void {
    this.frames += count;
  }

  /** Appends `count` frames from the start of the interleaved `source`. */
  append(source: Float32Array, count: number): void {
    const at = this.prepareAppend(count);
    for (let i = 0; i < count * CHANNELS; i++) this.store[at + i] = source[i];
    this.commitAppend(count);
  }

  /** Drops up to `count` frames from the front; a larger count drops everything. */
  consume(count: number): void {
    const dropped = Math.min(count, this.frames);
    this.readFrame += dropped;
    this.frames -= dropped;
    if (this.frames === 0) this.readFrame = 0;
  }

  /** Moves up to `count` frames from the front into the start of `target`; answers how many. */
  take(target: Float32Array, count: number): number {
    const taken = Math.min(count, this.frames);
    const from = this.readIndex;
    for (let i = 0; i < taken * CHANNELS; i++) target[i] = this.store[from + i];
    this.consume(taken);
    return taken;
  }
}
