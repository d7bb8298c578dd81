// The part of the Web Audio API and of fetch that playback uses, so that tests can stand in
// for the browser with fakes driven by a fake clock. The browser's own objects fit these
// shapes as they are.
import { SOUNDTOUCH_MODULE_URL, SOUNDTOUCH_PROCESSOR } from './worklet';

export interface AudioParamLike {
  value: number;
}

export interface AudioNodeLike {
  connect(destination: AudioNodeLike): unknown;
  disconnect(): void;
}

export interface GainNodeLike extends AudioNodeLike {
  readonly gain: AudioParamLike;
}

export interface AudioBufferLike {
  readonly duration: number;
  /** Frames. */
  readonly length: number;
  readonly numberOfChannels: number;
  readonly sampleRate: number;
  getChannelData(channel: number): Float32Array;
}

export interface BufferSourceLike extends AudioNodeLike {
  buffer: AudioBufferLike | null;
  readonly playbackRate: AudioParamLike;
  onended: ((event: Event) => void) | null;
  /** Starts at audio-clock time `when`, `offset` seconds into the buffer. */
  start(when?: number, offset?: number): void;
  stop(): void;
}

/** The time-stretch worklet node of one stem, with its parameters by name. */
export interface StretchNodeLike extends AudioNodeLike {
  readonly parameters: { get(name: string): AudioParamLike | undefined };
}

export interface AudioContextLike {
  /** The audio clock, seconds. */
  readonly currentTime: number;
  readonly sampleRate: number;
  readonly state: string;
  readonly destination: AudioNodeLike;
  readonly audioWorklet: { addModule(url: string): Promise<void> };
  resume(): Promise<void>;
  createGain(): GainNodeLike;
  createBuffer(channels: number, frames: number, sampleRate: number): AudioBufferLike;
  createBufferSource(): BufferSourceLike;
  decodeAudioData(bytes: ArrayBuffer): Promise<AudioBufferLike>;
}

export interface FetchReply {
  readonly ok: boolean;
  readonly status: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** What the engine creates its audio with. */
export interface AudioPlatform {
  createContext(): AudioContextLike;
  /** The address of the time-stretch worklet's module. */
  workletUrl: string;
  createStretchNode(ctx: AudioContextLike, settings: { playbackRate: number; pitchSemitones: number }): StretchNodeLike;
  fetch(url: string, init: { signal: AbortSignal }): Promise<FetchReply>;
}

/** The browser's audio: an audio context tuned for playback, and the time-stretch worklet. */
export const webAudio: AudioPlatform = {
  createContext: () => new AudioContext({ latencyHint: 'playback' }),
  workletUrl: SOUNDTOUCH_MODULE_URL,
  // The engine's context is always one that createContext made.
  createStretchNode: (ctx, { playbackRate, pitchSemitones }) =>
    new AudioWorkletNode(ctx as AudioContext, SOUNDTOUCH_PROCESSOR, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      parameterData: { pitch: 1, playbackRate, pitchSemitones },
    }),
  fetch: (url, init) => fetch(url, init),
};
