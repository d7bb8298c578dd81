// A stem's player in the page: a node of the worklet's stem player processor, which holds the
// stem's 16-bit samples on the audio thread for as long as the song stays loaded.
import type { AudioNodeLike, AudioParamLike, StemPlayerLike } from './audio';
import type { StemSamples } from './stem-samples';
import { STEM_PLAYER_PROCESSOR, type StemPlayerMessage } from './worklet';

export class WorkletStemPlayer implements StemPlayerLike {
  private readonly node: AudioWorkletNode;
  private play = 0;
  private pings = 0;
  private readonly pongs = new Map<number, () => void>();
  onended: (() => void) | null = null;

  constructor(ctx: AudioContext, samples: StemSamples) {
    this.node = new AudioWorkletNode(ctx, STEM_PLAYER_PROCESSOR, {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
    });
    this.node.port.onmessage = ({ data }: MessageEvent<{ ended?: number; pong?: number; forgotten?: true }>) => {
      // The samples come back only to be dropped here.
      if (data.forgotten) this.node.port.close();
      else if (data.pong !== undefined) {
        this.pongs.get(data.pong)?.();
        this.pongs.delete(data.pong);
      } else if (data.ended === this.play) this.onended?.();
    };
    this.post({ samples }, [samples.data.buffer]);
  }

  get playbackRate(): AudioParamLike {
    return this.node.parameters.get('playbackRate')!;
  }
  connect(destination: AudioNodeLike): void {
    this.node.connect(destination as AudioNode);
  }
  disconnect(): void {
    this.node.disconnect();
  }
  start(when = 0, offset = 0): void {
    this.post({ start: ++this.play, when, offset });
  }
  stop(): void {
    this.post({ stop: this.play });
  }
  settled(): Promise<void> {
    const ping = ++this.pings;
    return new Promise((resolve) => {
      this.pongs.set(ping, resolve);
      this.post({ ping });
    });
  }
  release(): void {
    this.onended = null;
    this.post({ forget: true });
    this.node.disconnect();
  }

  private post(message: StemPlayerMessage, transfer: Transferable[] = []): void {
    this.node.port.postMessage(message, transfer);
  }
}
