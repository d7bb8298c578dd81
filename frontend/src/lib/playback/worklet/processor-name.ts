/** The name the time-stretch processor is registered under in the audio context. */
export const SOUNDTOUCH_PROCESSOR = 'soundtouch-processor';
/** The name the processor that plays a stem's 16-bit samples is registered under. */
export const STEM_PLAYER_PROCESSOR = 'stem-player-processor';
