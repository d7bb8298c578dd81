// Everything the page asks of the desktop shell goes through here.
import { createNativeTransport, nativeBridge } from './native';
import { MockTransport } from './mock';
import type { Transport } from './transport';

export type { Transport } from './transport';
export { MockTransport } from './mock';

let transport: Transport | undefined;

function current(): Transport {
  if (!transport) {
    const bridge = nativeBridge();
    if (bridge) {
      transport = createNativeTransport(bridge);
    } else {
      // The page on its own (development server, browser tests): an in-memory shell that
      // tests reach as window.__KIVO_MOCK__.
      const mock = new MockTransport();
      (globalThis as { __KIVO_MOCK__?: MockTransport }).__KIVO_MOCK__ = mock;
      transport = mock;
    }
  }
  return transport;
}

/** Replaces the transport (tests). */
export function setTransport(next: Transport | undefined): void {
  transport = next;
}

/** A named command with camelCase arguments; rejects with the command's error text. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().invoke(cmd, args) as Promise<T>;
}

/** Listens for a broadcast event; resolves to the function that stops listening. */
export async function listen<T>(event: string, callback: (payload: T) => void): Promise<() => void> {
  return current().listen(event, (payload) => callback(payload as T));
}

/** Broadcasts an event to every listener, this page included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('event:emit', { event, payload: payload ?? null });
}

/** The address under which a local file (a stem in the song cache) can be fetched. */
export function convertFileSrc(path: string): string {
  return current().convertFileSrc(path);
}

export const appWindow = {
  minimize: () => invoke<void>('window:minimize'),
  toggleMaximize: () => invoke<void>('window:toggle_maximize'),
  close: () => invoke<void>('window:close'),
  startDragging: () => invoke<void>('window:start_dragging'),
};

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const dialog = {
  /** One path, or null when the user cancels. */
  open: (options: { title?: string; filters?: FileFilter[]; directory?: boolean } = {}) =>
    invoke<string | null>('dialog:open', { ...options, multiple: false }),
  save: (options: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {}) =>
    invoke<string | null>('dialog:save', { ...options }),
  message: (message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}) =>
    invoke<void>('dialog:message', { message, ...options }),
  /** Yes or no, as the user answered. */
  ask: (message: string, options: { title?: string } = {}) => invoke<boolean>('dialog:ask', { message, ...options }),
};

export const opener = {
  revealItemInDir: (path: string) => invoke<void>('opener:reveal_item_in_dir', { path }),
  openUrl: (url: string) => invoke<void>('opener:open_url', { url }),
};

export type DragDropEvent =
  | { type: 'enter'; position: { x: number; y: number } }
  | { type: 'over'; position: { x: number; y: number } }
  | { type: 'leave' }
  | { type: 'drop'; paths: string[]; position: { x: number; y: number } };

/** Files dragged over and dropped onto the window. */
export async function onDragDrop(callback: (event: DragDropEvent) => void): Promise<() => void> {
  const stops = await Promise.all(
    (['enter', 'over', 'leave', 'drop'] as const).map((type) =>
      listen<Record<string, unknown>>(`drag://${type}`, (payload) =>
        callback({ type, ...(payload ?? {}) } as DragDropEvent),
      ),
    ),
  );
  return () => stops.forEach((stop) => stop());
}

/** Marks an element as the window's drag region: a press moves the window, a double click maximizes. */
export function dragRegion(node: HTMLElement): { destroy(): void } {
  const down = (event: MouseEvent) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest('button, input, select, textarea')) return;
    if (event.detail === 2) void appWindow.toggleMaximize();
    else if (event.detail === 1) void appWindow.startDragging();
  };
  node.addEventListener('mousedown', down);
  return { destroy: () => node.removeEventListener('mousedown', down) };
}
