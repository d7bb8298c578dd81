// The mock shell of development and test builds; production builds leave it out.
import { setTransport } from '../lib/shell';
import type { MockSetup } from './library';
import { MockShell } from './shell';

export { FIXTURE_SONG } from './fixture';
export type { MockSetup, MockSongSeed } from './library';
export { MockShell } from './shell';

declare global {
  interface Window {
    __KIVO_MOCK__?: MockShell;
    /** Set by a test before the page starts. */
    __KIVO_MOCK_SETUP__?: MockSetup;
  }
}

/** Makes the mock shell the page's transport; tests reach it as window.__KIVO_MOCK__. */
export function installMockShell(): MockShell {
  const shell = new MockShell(window.__KIVO_MOCK_SETUP__);
  window.__KIVO_MOCK__ = shell;
  setTransport(shell);
  return shell;
}
