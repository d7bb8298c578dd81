// The time-stretch worklet: one processor per playing stem, run on the audio thread. The page
// plays the stem's buffer at the playback speed, which shifts its pitch; this processor shifts
// it back and applies the transposition, keeping the duration.
import { CHANNELS } from './fifo-sample-buffer';
import { SOUNDTOUCH_PROCESSOR } from './processor-name';
import { SoundTouch } from './soundtouch';

// The audio worklet scope's own globals.
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(
  name: string,
  processor: (new () => AudioWorkletProcessor) & { parameterDescriptors: readonly ParameterDescriptor[] },
): void;

interface ParameterDescriptor {
  name: string;
  defaultValue: number;
  minValue: number;
  maxValue: number;
  automationRate: 'k-rate';
}

/** The pitch the pipe runs at: the requested one, transposed, with the source's speed undone. */
function pipePitch(pitch: number, pitchSemitones: number, playbackRate: number): number {
  return (pitch * Math.pow(2, pitchSemitones / 12)) / playbackRate;
}

export class SoundTouchProcessor extends AudioWorkletProcessor {
  static readonly parameterDescriptors: readonly ParameterDescriptor[] = [
    { name: 'pitch', defaultValue: 1, minValue: 0.1, maxValue: 8, automationRate: 'k-rate' },
    { name: 'tempo', defaultValue: 1, minValue: 0.1, maxValue: 8, automationRate: 'k-rate' },
    { name: 'rate', defaultValue: 1, minValue: 0.1, maxValue: 8, automationRate: 'k-rate' },
    { name: 'pitchSemitones', defaultValue: 0, minValue: -24, maxValue: 24, automationRate: 'k-rate' },
    { name: 'playbackRate', defaultValue: 1, minValue: 0.1, maxValue: 8, automationRate: 'k-rate' },
  ];

  private readonly pipe = new SoundTouch();
  private inScratch = new Float32Array(256);
  private outScratch = new Float32Array(256);
  private hadInput = false;

  /**
   * One render block. Answers false, ending the processor, once its input has had channels and
   * has none any more: the source stopped or was disconnected, and a processor that stayed
   * alive would keep running for nothing. Before the source starts, its input carries silent
   * channels, so a processor waiting for a delayed start stays alive.
   */
  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean {
    const input = inputs[0];
    const output = outputs[0];
    if (input === undefined || input.length === 0) return !this.hadInput;
    this.hadInput = true;
    if (output === undefined || output.length === 0) return true;

    const pipe = this.pipe;
    pipe.setRate(parameters.rate[0]);
    pipe.setTempo(parameters.tempo[0]);
    pipe.setPitch(pipePitch(parameters.pitch[0], parameters.pitchSemitones[0], parameters.playbackRate[0]));

    const left = input[0];
    const right = input.length > 1 ? input[1] : left;
    const frames = left.length;
    if (frames * CHANNELS > this.inScratch.length) this.inScratch = new Float32Array(frames * CHANNELS);
    const interleaved = this.inScratch;
    for (let i = 0; i < frames; i++) {
      interleaved[i * CHANNELS] = left[i];
      interleaved[i * CHANNELS + 1] = right[i];
    }
    pipe.input.append(interleaved, frames);
    pipe.process();

    const blockFrames = output[0].length;
    if (blockFrames * CHANNELS > this.outScratch.length) this.outScratch = new Float32Array(blockFrames * CHANNELS);
    const ready = pipe.output.take(this.outScratch, blockFrames);
    const channels = Math.min(CHANNELS, output.length);
    for (let c = 0; c < channels; c++) {
      const target = output[c];
      for (let i = 0; i < ready; i++) {
        const sample = this.outScratch[i * CHANNELS + c];
        target[i] = Number.isFinite(sample) ? sample : 0;
      }
      target.fill(0, ready);
    }
    return true;
  }
}

registerProcessor(SOUNDTOUCH_PROCESSOR, SoundTouchProcessor);
