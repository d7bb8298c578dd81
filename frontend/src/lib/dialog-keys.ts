// Keys an open dialog answers wherever the focus is (Enter to confirm, Escape to close).

/**
 * Runs the action of each key in `actions` on a keydown anywhere in the window, the key's
 * default suppressed; the page's own bindings stay active beside it. Returns the function
 * that stops listening.
 */
export function listenDialogKeys(actions: Record<string, () => void>): () => void {
  const keydown = (event: KeyboardEvent) => {
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  };
  window.addEventListener('keydown', keydown);
  return () => window.removeEventListener('keydown', keydown);
}
