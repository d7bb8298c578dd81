import type { EventCallback, Transport } from './transport';
import { errorText } from './transport';

/** What the desktop shell installs in every page it loads. */
export interface NativeBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (message: { event: string; payload: unknown }) => void): () => void;
}

export const ASSET_BASE = 'kivo://localhost/asset/';

export function nativeBridge(): NativeBridge | undefined {
  return (globalThis as { __kivoShell?: NativeBridge }).__kivoShell;
}

/**
 * The transport over the shell's bridge, looked up at each call. A page built for the
 * program but opened elsewhere gets every command refused and hears no event.
 */
export function createNativeTransport(bridge: () => NativeBridge | undefined = nativeBridge): Transport {
  return {
    invoke: (cmd, args) => {
      const shell = bridge();
      if (!shell) return Promise.reject('the desktop shell is not there');
      return shell.invoke(cmd, args).catch((error: unknown) => Promise.reject(errorText(error)));
    },
    listen: (event, callback: EventCallback) =>
      bridge()?.listen(event, (message) => callback(message.payload)) ?? (() => {}),
    convertFileSrc: (path) => ASSET_BASE + encodeURIComponent(path),
  };
}
