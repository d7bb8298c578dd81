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
  StretchNodeLike,
} from './audio';
export { averageBeatInterval, clickTimes, countInDurationSec, type TickRate } from './click-times';
export { clickSamples } from './click-sound';
export { PlaybackEngine, type Stem } from './engine';
export { stemEnvelopes, type StemEnvelopes } from './envelopes';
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
  followSettings,
  setCountIn,
  setTickRate,
  stepPitch,
  stepSpeed,
  toggleMetronome,
} from './settings';
export { SongLoader } from './song-loading';
export * from './stores';
export { timeText } from './time-text';
export { TransportControl, type FrameClock } from './transport';
export { SOUNDTOUCH_MODULE_URL, SOUNDTOUCH_PROCESSOR } from './worklet';
