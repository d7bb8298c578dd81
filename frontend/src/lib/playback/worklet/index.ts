// What the page needs to run the time-stretch worklet: the address of its module, loaded into
// the audio context once with `audioWorklet.addModule`, and the name its processor is
// registered under. Vite bundles the module as a file of its own, served from the page's origin.
import moduleUrl from './soundtouch-processor.ts?worker&url';

export const SOUNDTOUCH_MODULE_URL: string = moduleUrl;
export { SOUNDTOUCH_PROCESSOR } from './processor-name';
