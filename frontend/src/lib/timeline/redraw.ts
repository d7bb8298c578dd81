// Draws a view only when something it shows has changed. A change asks for the next
// animation frame; every change before that frame shares it, so a view redrawn on each
// change draws at most once per displayed frame, and at rest nothing is scheduled at all.
import { animationFrames, type FrameClock } from '../playback';

export class Redraw {
  private frame: number | null = null;
  private stopped = false;

  constructor(
    private readonly draw: () => void,
    private readonly frames: FrameClock = animationFrames,
  ) {}

  /** Something shown changed: the view draws on the next frame. */
  invalidate = (): void => {
    if (this.frame === null && !this.stopped) this.frame = this.frames.request(this.run);
  };

  /** Cancels the frame asked for, if any; later changes draw nothing. */
  stop(): void {
    this.stopped = true;
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
  }

  private readonly run = (): void => {
    this.frame = null;
    this.draw();
  };
}
