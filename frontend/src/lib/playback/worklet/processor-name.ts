/** The name the time-stretch processor is registered under in the audio context. */
export const SOUNDTOUCH_PROCESSOR = 'soundtouch-processor';
