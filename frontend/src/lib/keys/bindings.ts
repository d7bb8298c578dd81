// The page's key bindings as a plain function: a key press and what the page holds in, the
// action and whether the browser's own handling of the key is suppressed out.

/** What a binding asks the page to do. */
export type KeyAction =
  | 'toggleSidebar'
  | 'showShortcuts'
  | 'undo'
  | 'redo'
  | 'copy'
  | 'cut'
  | 'paste'
  | 'clearSelection'
  | 'toggleEditMode'
  | 'split'
  | 'togglePlay'
  | 'seekBack'
  | 'seekForward'
  | 'pitchUp'
  | 'pitchDown';

export interface KeyPress {
  key: string;
  /** Ctrl, or the platform's command key. */
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  /** Whether the key is typed into a field (see isField). */
  inField: boolean;
}

export interface KeyState {
  editMode: boolean;
  hasAnalysis: boolean;
  hasSelection: boolean;
  hasClipboard: boolean;
}

export interface KeyOutcome {
  action: KeyAction | null;
  preventDefault: boolean;
}

const NOTHING: KeyOutcome = { action: null, preventDefault: false };
const take = (action: KeyAction | null): KeyOutcome => ({ action, preventDefault: true });

/** Ctrl with a letter: the edit history and the clipboard, or null when the key goes on to the other bindings. */
function ctrlBinding(press: KeyPress, state: KeyState): KeyOutcome | null {
  const key = press.key.toLowerCase();
  const editing = state.editMode && !press.inField && state.hasAnalysis;
  if (key === 'z' && !press.shift) return state.editMode ? take('undo') : NOTHING;
  if (key === 'z' || key === 'y') return state.editMode ? take('redo') : NOTHING;
  if (press.shift) return null;
  if (key === 'c' || key === 'x') return editing && state.hasSelection ? take(key === 'c' ? 'copy' : 'cut') : NOTHING;
  if (key === 'v') return editing && state.hasClipboard ? take('paste') : NOTHING;
  return null;
}

/** Keys outside fields. */
function pageBinding(press: KeyPress, state: KeyState): KeyOutcome {
  switch (press.key) {
    case 'e':
    case 'E':
      return take('toggleEditMode');
    case 's':
    case 'S':
      if (press.ctrl || press.alt) return NOTHING;
      return state.editMode && state.hasAnalysis ? take('split') : NOTHING;
    case ' ':
    case 'Spacebar':
      return take('togglePlay');
    case 'ArrowLeft':
      return take('seekBack');
    case 'ArrowRight':
      return take('seekForward');
    case 'ArrowUp':
      return take('pitchUp');
    case 'ArrowDown':
      return take('pitchDown');
    default:
      return NOTHING;
  }
}

/** The binding of one key press, tested in a fixed order; the first that applies decides. */
export function keyBinding(press: KeyPress, state: KeyState): KeyOutcome {
  const { key, ctrl, inField } = press;
  if (ctrl && key === 'Tab') return take(null);
  if (ctrl && key.toLowerCase() === 'b') return take('toggleSidebar');
  if (!inField && (key === '?' || (press.shift && key === '/'))) return take('showShortcuts');
  if (ctrl && !press.alt) {
    const outcome = ctrlBinding(press, state);
    if (outcome) return outcome;
  }
  if (inField) return NOTHING;
  // Escape clears the chord selection and lets the key go on (an open dialog closes on it too).
  if (key === 'Escape') return { action: state.editMode ? 'clearSelection' : null, preventDefault: false };
  return pageBinding(press, state);
}

/** The parts of a focused element that tell whether keys are typed into it. */
export interface KeyTarget {
  tagName?: string;
  isContentEditable?: boolean;
}

const FIELD_TAGS = ['INPUT', 'TEXTAREA', 'SELECT'];

/** Whether a key aimed at `target` is typed into a field: any input (sliders and check boxes too), a text area, a select or editable content. */
export function isField(target: KeyTarget | null): boolean {
  if (!target) return false;
  return FIELD_TAGS.includes(target.tagName?.toUpperCase() ?? '') || target.isContentEditable === true;
}

/** A keyboard event as the bindings read it. */
export function keyPressOf(event: KeyboardEvent): KeyPress {
  return {
    key: event.key,
    ctrl: event.ctrlKey || event.metaKey,
    shift: event.shiftKey,
    alt: event.altKey,
    inField: isField(event.target as KeyTarget | null),
  };
}
