// The mock shell of development and test builds; production builds leave it out.
import type { Writable } from 'svelte/store';
import { setTransport } from '../lib/shell';
import type { ControlsState, TransportState } from '../lib/playback';
import type { MockSetup } from './library';
import { MockShell } from './shell';

export { FIXTURE_SONG, chord } from './fixture';
export type { MockSetup, MockSongSeed } from './library';
export { MockShell } from './shell';

declare global {
  interface Window {
    __KIVO_MOCK__?: MockShell;
    /** Set by a test before the page starts. */
    __KIVO_MOCK_SETUP__?: MockSetup;
    __KIVO_PAGE__?: PageHandles;
  }
}

/** Page state a test moves as the user or playback would (the playhead, the transposition). */
export interface PageHandles {
  transport: Writable<TransportState>;
  controls: Writable<ControlsState>;
}

/**
 * Makes the mock shell the page's transport; tests reach it as window.__KIVO_MOCK__ and the
 * page's state as window.__KIVO_PAGE__.
 */
export function installMockShell(page: PageHandles): MockShell {
  const shell = new MockShell(window.__KIVO_MOCK_SETUP__);
  window.__KIVO_MOCK__ = shell;
  window.__KIVO_PAGE__ = page;
  setTransport(shell);
  return shell;
}
