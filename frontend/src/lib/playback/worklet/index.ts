// What the page needs to run its worklet: the address of its module, loaded into the audio
// context once with `audioWorklet.addModule`, and the names its processors are registered
// under. Vite bundles the module as a file of its own, served from the page's origin.
import moduleUrl from './processors.ts?worker&url';

export const WORKLET_MODULE_URL: string = moduleUrl;
export { SOUNDTOUCH_PROCESSOR, STEM_PLAYER_PROCESSOR } from './processor-name';
export type { StemPlayerMessage } from './stem-player-processor';
