import { appVersion, emit } from './api';
import { listen } from './shell';

export const BRIDGE_EVENT = 'kivo://bridge-check';

/**
 * Proves the way to the shell and back: a command answered with the version, and an event
 * that the page emits and hears again. Resolves to the version.
 */
export async function checkBridge(): Promise<string> {
  const token = Math.random().toString(36).slice(2);
  let heard: (value: void) => void = () => {};
  const echoed = new Promise<void>((resolve) => (heard = resolve));
  const stop = await listen<{ token?: string }>(BRIDGE_EVENT, (payload) => {
    if (payload?.token === token) heard();
  });
  try {
    const version = await appVersion();
    await emit(BRIDGE_EVENT, { token });
    await echoed;
    return version;
  } finally {
    stop();
  }
}
