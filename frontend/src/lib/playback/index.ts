// Playback in the page: the engine that plays the selected song's stems through the
// time-stretch worklet, the metronome, the transport operations, the user's settings and the
// stores the views read.
export type {
  AudioBufferLike,
  AudioContextLike,
  AudioNodeLike,
  AudioPlatform,
  BufferSourceLike,
  FetchReply,
  GainNodeLike,
  StemPlayerLike,
  StretchNodeLike,
} from './audio';
export { webAudio } from './audio';
export { crc8, crc16, frameHeaderAt, readFlacHeader } from './flac-frames';
export { decodeStem } from './stem-decoding';
export type { StemSamples } from './stem-samples';
export type { TickRate } from './click-times';
export { PlaybackEngine, type Stem } from './engine';
export {
  playbackEngine,
  playbackSongChanged,
  startPlayback,
  transportPause,
  transportPlay,
  transportSeek,
  transportSeekBy,
  transportStop,
  transportTogglePlay,
} from './page-playback';
export {
  PITCH_RANGE,
  SPEED_MAX_PERCENT,
  SPEED_MIN_PERCENT,
  SPEED_STEP_PERCENT,
  changePitch,
  changeSpeedPercent,
  setCountIn,
  setTickRate,
  stepPitch,
  stepSpeed,
  toggleMetronome,
} from './settings';
export * from './stores';
export { timeText } from './time-text';
export { WORKLET_MODULE_URL, SOUNDTOUCH_PROCESSOR } from './worklet';
export { animationFrames, type FrameClock } from './transport';
