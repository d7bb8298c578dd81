// The page's window-wide listeners, installed once by App.

export interface WindowHandlers {
  /** Page-wide key bindings. */
  keydown?: (event: KeyboardEvent) => void;
  /** Runs when the window gains focus and when the page's visibility changes (audio resumes). */
  resume?: () => void;
}

/**
 * Suppresses the web view's own context menu everywhere (views show their own) and installs
 * the given handlers. Returns the function that removes them all.
 */
export function installWindowListeners(handlers: WindowHandlers = {}): () => void {
  const removals: (() => void)[] = [];
  const on = (target: EventTarget, type: string, listener: (event: Event) => void) => {
    target.addEventListener(type, listener);
    removals.push(() => target.removeEventListener(type, listener));
  };
  on(window, 'contextmenu', (event) => event.preventDefault());
  const keydown = handlers.keydown;
  if (keydown) on(window, 'keydown', (event) => keydown(event as KeyboardEvent));
  const resume = handlers.resume;
  if (resume) {
    on(window, 'focus', () => resume());
    on(document, 'visibilitychange', () => resume());
  }
  return () => removals.forEach((remove) => remove());
}
