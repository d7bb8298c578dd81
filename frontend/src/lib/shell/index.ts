// The page's one way to the desktop shell: commands, events and asset addresses, over a
// transport chosen once at start-up (the native bridge, or the mock shell in development and
// test builds). What the commands mean lives in lib/api.
import type { Transport } from './transport';
import { errorText } from './transport';

export type { EventCallback, Transport } from './transport';
export { errorText } from './transport';
export { createNativeTransport, nativeBridge, type NativeBridge } from './native';
export { MockTransport, type MockCall, type MockHandler } from './mock';

let transport: Transport | undefined;

function current(): Transport {
  if (!transport) throw new Error('the page has no shell transport');
  return transport;
}

/** Sets the transport every call goes through (start-up, tests). */
export function setTransport(next: Transport | undefined): void {
  transport = next;
}

/** A named command with camelCase arguments; rejects with the command's error text. */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await current().invoke(cmd, args)) as T;
  } catch (error) {
    throw errorText(error);
  }
}

/** Listens for a broadcast event; resolves to the function that stops listening. */
export async function listen<T>(event: string, callback: (payload: T) => void): Promise<() => void> {
  return current().listen(event, (payload) => callback(payload as T));
}

/** The address under which a local file (a stem in the song cache) can be fetched. */
export function convertFileSrc(path: string): string {
  return current().convertFileSrc(path);
}
