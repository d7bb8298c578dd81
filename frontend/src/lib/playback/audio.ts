// The part of the Web Audio API and of fetch that playback uses, so that tests can stand in
// for the browser with fakes driven by a fake clock. The browser's own objects fit these
// shapes as they are.
import type { StemSamples } from './stem-samples';
import { SOUNDTOUCH_PROCESSOR, WORKLET_MODULE_URL } from './worklet';
import { WorkletStemPlayer } from './worklet-stem-player';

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

/** Something that plays once started, and can be stopped. */
export interface StartedSourceLike extends AudioNodeLike {
  readonly playbackRate: AudioParamLike;
  /** Starts at audio-clock time `when`, `offset` seconds into its audio. */
  start(when?: number, offset?: number): void;
  stop(): void;
}

export interface BufferSourceLike extends StartedSourceLike {
  buffer: AudioBufferLike | null;
  onended: ((event: Event) => void) | null;
}

/**
 * A stem's player, holding its samples for as long as the song stays loaded: each `start`
 * begins a new play (the one before ends), `onended` tells when the current play reaches the
 * stem's end, and `release` lets the samples go for good.
 */
export interface StemPlayerLike extends StartedSourceLike {
  onended: (() => void) | null;
  /** Resolves once the player has taken the samples and every call made before. */
  settled(): Promise<void>;
  release(): void;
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
}

export interface FetchReply {
  readonly ok: boolean;
  readonly status: number;
  readonly body: ReadableStream<Uint8Array> | null;
}

/** What the engine creates its audio with. */
export interface AudioPlatform {
  createContext(): AudioContextLike;
  /** The address of the time-stretch worklet's module. */
  workletUrl: string;
  createStretchNode(ctx: AudioContextLike, settings: { playbackRate: number; pitchSemitones: number }): StretchNodeLike;
  fetch(url: string, init: { signal: AbortSignal }): Promise<FetchReply>;
  /** A player of a stem's samples, which it takes over (the caller's copy is gone). */
  createStemPlayer(ctx: AudioContextLike, samples: StemSamples): StemPlayerLike;
}

/** The browser's audio: an audio context tuned for playback, and the time-stretch worklet. */
export const webAudio: AudioPlatform = {
  createContext: () => new AudioContext({ latencyHint: 'playback' }),
  workletUrl: WORKLET_MODULE_URL,
  // The engine's context is always one that createContext made.
  createStretchNode: (ctx, { playbackRate, pitchSemitones }) =>
    new AudioWorkletNode(ctx as AudioContext, SOUNDTOUCH_PROCESSOR, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      parameterData: { pitch: 1, playbackRate, pitchSemitones },
    }),
  fetch: (url, init) => fetch(url, init),
  createStemPlayer: (ctx, samples) => new WorkletStemPlayer(ctx as AudioContext, samples),
};
