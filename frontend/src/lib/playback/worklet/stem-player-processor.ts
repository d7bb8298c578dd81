// The processor that plays one stem: it holds the stem's 16-bit samples for as long as the
// song stays loaded, and plays them from a position at the playback rate whenever the page
// starts it. Messages from the page: { samples }, { start: id, when (seconds on the
// context's clock), offset (seconds into the stem) }, { stop: id }, { forget: true } and
// { ping: n }. It answers { ended: id } when a play reaches the stem's end, { pong: n } to
// each ping once every message before it has been taken, and { forgotten } with the samples
// given back: memory this thread's own collector might keep for a long time, since it
// allocates almost nothing.
import { STEM_PLAYER_PROCESSOR } from './processor-name';
import { StemPlayer, type PlayerSamples } from './stem-player';

// The audio worklet scope's own globals.
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(
  name: string,
  processor: (new () => AudioWorkletProcessor) & { parameterDescriptors: readonly object[] },
): void;
declare const currentFrame: number;
declare const sampleRate: number;

export type StemPlayerMessage =
  | { samples: PlayerSamples }
  | { start: number; when: number; offset: number }
  | { stop: number }
  | { forget: true }
  | { ping: number };

export class StemPlayerProcessor extends AudioWorkletProcessor {
  static readonly parameterDescriptors = [
    { name: 'playbackRate', defaultValue: 1, minValue: 0.1, maxValue: 8, automationRate: 'k-rate' },
  ] as const;

  private readonly player = new StemPlayer();
  private samples: PlayerSamples | null = null;
  private play = 0;
  private forgotten = false;

  constructor() {
    super();
    this.port.onmessage = ({ data }: MessageEvent<StemPlayerMessage>) => {
      if ('samples' in data) {
        this.samples = data.samples;
        this.player.setSamples(data.samples);
      } else if ('start' in data) {
        this.play = data.start;
        this.player.start(Math.round(data.when * sampleRate), data.offset);
      } else if ('stop' in data) {
        if (data.stop === this.play) this.player.stop();
      } else if ('ping' in data) {
        this.port.postMessage({ pong: data.ping });
      } else {
        this.player.setSamples(null);
        this.forgotten = true;
        const buffer = this.samples?.data.buffer;
        this.samples = null;
        this.port.postMessage({ forgotten: true }, buffer ? [buffer] : []);
      }
    };
  }

  /** One render block; once the page has let the samples go, the processor ends. */
  process(_inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean {
    if (this.forgotten) return false;
    const output = outputs[0];
    if (output === undefined || output.length === 0) return true;
    const left = output[0];
    const right = output.length > 1 ? output[1] : new Float32Array(left.length);
    const result = this.player.render(left, right, currentFrame, parameters.playbackRate[0], sampleRate);
    if (result === 'ended') this.port.postMessage({ ended: this.play });
    return true;
  }
}

registerProcessor(STEM_PLAYER_PROCESSOR, StemPlayerProcessor);
