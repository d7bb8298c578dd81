import { FifoSampleBuffer } from './fifo-sample-buffer';
import { RateTransposer } from './rate-transposer';
import { Stretch } from './stretch';

/** Changes smaller than this are not passed on to the stages. */
const SETTING_EPSILON = 1e-10;

/**
 * The time-stretch pipe: a tempo stage and a rate stage chained so that their duration changes
 * cancel out and their pitch changes multiply. Pitch p runs the stretch at tempo t / p and the
 * transposer at rate r · p; whichever stage shrinks the stream runs first so that the other one
 * works on fewer frames.
 */
export class SoundTouch {
  readonly input = new FifoSampleBuffer();
  readonly output = new FifoSampleBuffer();
  private readonly intermediate = new FifoSampleBuffer();
  private readonly transposer = new RateTransposer();
  private readonly stretch = new Stretch();
  private virtualRate = 1;
  private virtualTempo = 1;
  private virtualPitch = 1;
  private rate = 1;
  private tempo = 1;

  setRate(rate: number): void {
    this.virtualRate = rate;
    this.updateEffective();
  }

  setTempo(tempo: number): void {
    this.virtualTempo = tempo;
    this.updateEffective();
  }

  setPitch(pitch: number): void {
    this.virtualPitch = pitch;
    this.updateEffective();
  }

  /** The tempo the stretch runs at. */
  get effectiveTempo(): number {
    return this.tempo;
  }

  /** The rate the transposer runs at. */
  get effectiveRate(): number {
    return this.rate;
  }

  /** Frames the stores of the three buffers hold together. */
  get storeFrames(): number {
    return this.input.capacityFrames + this.intermediate.capacityFrames + this.output.capacityFrames;
  }

  /** Whether the stretch runs before the transposer. */
  get stretchFirst(): boolean {
    return this.rate > 1;
  }

  /** Runs both stages, in order, over everything waiting in the input. */
  process(): void {
    if (this.stretchFirst) {
      this.stretch.process(this.input, this.intermediate);
      this.transposer.process(this.intermediate, this.output);
    } else {
      this.transposer.process(this.input, this.intermediate);
      this.stretch.process(this.intermediate, this.output);
    }
  }

  private updateEffective(): void {
    const tempo = this.virtualTempo / this.virtualPitch;
    const rate = this.virtualRate * this.virtualPitch;
    if (Math.abs(tempo - this.tempo) > SETTING_EPSILON) {
      this.tempo = tempo;
      this.stretch.setTempo(tempo);
    }
    if (Math.abs(rate - this.rate) > SETTING_EPSILON) {
      this.rate = rate;
      this.transposer.setRate(rate);
    }
  }
}
