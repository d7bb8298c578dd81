// The two view settings kept in the web view's local storage between runs.
import { writable, type Writable } from 'svelte/store';

export type ViewMode = 'timeline' | 'grid';

/** Which chord view is shown. */
export const viewMode = writable<ViewMode>('timeline');
/** Whether chord labels are shown as triads. */
export const simplifyChords = writable(false);

export const VIEW_MODE_KEY = 'kivo.viewMode';
export const SIMPLIFY_KEY = 'kivo.simplify';

export type SettingsStorage = Pick<Storage, 'getItem' | 'setItem'>;

/** The page's local storage, or null where even reaching it fails. */
export function pageStorage(): SettingsStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function read(storage: SettingsStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function keep<T>(store: Writable<T>, storage: SettingsStorage | null, key: string, text: (value: T) => string) {
  return store.subscribe((value) => {
    try {
      storage?.setItem(key, text(value));
    } catch {
      // A failing write is ignored: the setting still holds for this run.
    }
  });
}

/**
 * Reads both settings once (anything but a known value, a missing key or a failing read
 * gives the default), then writes each back at once and at every change. Returns the
 * function that stops the writing.
 */
export function initSettings(storage: SettingsStorage | null): () => void {
  viewMode.set(read(storage, VIEW_MODE_KEY) === 'grid' ? 'grid' : 'timeline');
  simplifyChords.set(read(storage, SIMPLIFY_KEY) === '1');
  const stops = [
    keep(viewMode, storage, VIEW_MODE_KEY, (mode) => mode),
    keep(simplifyChords, storage, SIMPLIFY_KEY, (on) => (on ? '1' : '0')),
  ];
  return () => stops.forEach((stop) => stop());
}
