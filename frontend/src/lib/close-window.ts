// Closing the window without losing edits: what is pending reaches the back end first.
import { appWindow } from './api';

/** Sends something still pending (a chord save) and settles once the back end has it. */
export type PendingFlush = () => Promise<unknown> | void;

const flushes = new Set<PendingFlush>();

/** Registers a flush to run before the window closes; returns the function that removes it. */
export function flushBeforeClose(flush: PendingFlush): () => void {
  flushes.add(flush);
  return () => flushes.delete(flush);
}

/** The longest the window waits for pending work before it closes anyway. */
export const CLOSE_WAIT_MS = 2000;

function runFlush(flush: PendingFlush): Promise<unknown> {
  try {
    return Promise.resolve(flush()).catch(() => {});
  } catch {
    return Promise.resolve();
  }
}

async function flushThenClose(): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, CLOSE_WAIT_MS)));
  await Promise.race([Promise.all([...flushes].map(runFlush)), limit]);
  clearTimeout(timer);
  await appWindow.close();
}

let closing: Promise<void> | null = null;

/**
 * The window's close, from the title bar or the window manager: runs every flush, waits for
 * them (at most CLOSE_WAIT_MS), then closes. A second close while one is under way joins it.
 */
export function closeWindow(): Promise<void> {
  closing ??= flushThenClose().finally(() => (closing = null));
  return closing;
}

/** The page is unloading (the window manager's close goes through here): sends every flush at once. */
export function flushAtUnload(): void {
  for (const flush of flushes) void runFlush(flush);
}
