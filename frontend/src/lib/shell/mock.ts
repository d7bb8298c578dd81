import type { EventCallback, Transport } from './transport';
import { errorText } from './transport';

export type MockHandler = (args: Record<string, unknown>) => unknown;

export interface MockCall {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * An in-memory shell. Commands answer from handlers; an unknown name is refused as the
 * shell refuses it; every call is recorded; events reach every listener in order.
 */
export class MockTransport implements Transport {
  readonly calls: MockCall[] = [];
  assetBase = '/mock-assets/';
  private handlers = new Map<string, MockHandler>();
  private listeners = new Map<string, Set<EventCallback>>();

  handle(cmd: string, handler: MockHandler): void {
    this.handlers.set(cmd, handler);
  }

  /** Makes a command refuse with `text` from now on. */
  fail(cmd: string, text: string): void {
    this.handle(cmd, () => {
      throw text;
    });
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    try {
      return await handler(args);
    } catch (error) {
      throw errorText(error);
    }
  }

  /** The recorded calls of one command, oldest first. */
  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  listen(event: string, callback: EventCallback): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    const entry: EventCallback = (payload) => callback(payload);
    set.add(entry);
    return () => set.delete(entry);
  }

  emit(event: string, payload: unknown): void {
    for (const callback of [...(this.listeners.get(event) ?? [])]) callback(payload);
  }

  convertFileSrc(path: string): string {
    return this.assetBase + encodeURIComponent(path);
  }
}
