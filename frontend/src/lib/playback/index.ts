// Playback in the page: the engine that plays the selected song's stems through the
// time-stretch worklet, the metronome, the transport operations and the stores the views read.
export type {
  AudioBufferLike,
  AudioContextLike,
  AudioNodeLike,
  AudioPlatform,
  BufferSourceLike,
  FetchReply,
  GainNodeLike,
  StretchNodeLike,
} from './audio';
export { webAudio } from './audio';
export { averageBeatInterval, clickTimes, countInDurationSec, type TickRate } from './click-times';
export { clickSamples } from './click-sound';
export { PlaybackEngine, type Stem } from './engine';
export { stemEnvelopes, type StemEnvelopes } from './envelopes';
export { CLICK_DELAY_SEC, SCHEDULER_PERIOD_MS, SCHEDULE_HORIZON_SEC } from './metronome';
export * from './stores';
export { TransportControl, animationFrames, type FrameClock } from './transport';
export { SOUNDTOUCH_MODULE_URL, SOUNDTOUCH_PROCESSOR } from './worklet';
