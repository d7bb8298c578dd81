import type { EventCallback, Transport } from './transport';
import { errorText } from './transport';

export type MockHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface MockCall {
  cmd: string;
  args: Record<string, unknown>;
}

/**
 * An in-memory shell. Commands answer from handlers set by the test; an unknown name is
 * refused as the shell refuses it; events emitted by the page or by the test reach every
 * listener in order.
 */
export class MockTransport implements Transport {
  readonly calls: MockCall[] = [];
  assetBase = '/mock-assets/';
  private handlers = new Map<string, MockHandler>();
  private listeners = new Map<string, Set<EventCallback>>();

  constructor(version = '0.2.3') {
    this.handle('app:version', () => version);
    this.handle('app:name', () => 'Kivo');
    this.handle('event:emit', (args) => {
      this.emit(String(args.event), args.payload ?? null);
      return null;
    });
    for (const name of ['minimize', 'toggle_maximize', 'close', 'start_dragging']) {
      this.handle(`window:${name}`, () => null);
    }
  }

  handle(cmd: string, handler: MockHandler): void {
    this.handlers.set(cmd, handler);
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
