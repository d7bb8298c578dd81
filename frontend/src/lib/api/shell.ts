// The desktop shell's own facilities: its version, page events, the window, dialogs,
// the file manager and files dropped onto the window.
import { invoke, listen } from '../shell';

/** The program's version. */
export const appVersion = () => invoke<string>('app:version');

/** Broadcasts an event to every listener, this page included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('event:emit', { event, payload: payload ?? null });
}

/** Sent by the shell when the window manager asks the window to close: the page closes it itself once its pending work is sent. */
export const CLOSE_REQUESTED = 'window://close-requested';

export const appWindow = {
  minimize: () => invoke<null>('window:minimize'),
  toggleMaximize: () => invoke<null>('window:toggle_maximize'),
  close: () => invoke<null>('window:close'),
  startDragging: () => invoke<null>('window:start_dragging'),
  /** Listens for the window manager's close; resolves to the function that stops listening. */
  onCloseRequested: (callback: () => void) => listen(CLOSE_REQUESTED, () => callback()),
};

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const dialog = {
  /** One path, or null when the user cancels. */
  open: (options: { title?: string; filters?: FileFilter[]; directory?: boolean } = {}) =>
    invoke<string | null>('dialog:open', { ...options, multiple: false }),
  /** Yes or no, as the user answered. */
  ask: (message: string, options: { title?: string } = {}) => invoke<boolean>('dialog:ask', { message, ...options }),
};

export const opener = {
  revealItemInDir: (path: string) => invoke<null>('opener:reveal_item_in_dir', { path }),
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

/**
 * Files dragged over the window, for a component's lifetime: answers at once the function that
 * stops listening; no event reaches `callback` after it, even before the listening has settled.
 */
export function followDragDrop(callback: (event: DragDropEvent) => void): () => void {
  let stopped = false;
  let stop: (() => void) | undefined;
  void onDragDrop((event) => stopped || callback(event)).then((unlisten) => (stopped ? unlisten() : (stop = unlisten)));
  return () => {
    stopped = true;
    stop?.();
  };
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
