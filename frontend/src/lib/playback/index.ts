// Playback in the page: the time-stretch worklet the stems play through.
export { SOUNDTOUCH_MODULE_URL, SOUNDTOUCH_PROCESSOR } from './worklet';
