// The mock shell of development and test builds; production builds leave it out.
import { setTransport } from '../lib/shell';
import { MockShell } from './shell';

export { MockShell } from './shell';

declare global {
  interface Window {
    __KIVO_MOCK__?: MockShell;
  }
}

/** Makes the mock shell the page's transport; tests reach it as window.__KIVO_MOCK__. */
export function installMockShell(): MockShell {
  const shell = new MockShell();
  window.__KIVO_MOCK__ = shell;
  setTransport(shell);
  return shell;
}
