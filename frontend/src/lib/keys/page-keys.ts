// The one keydown listener of the page: reads the page's state, asks the bindings, and runs
// the operation they name.
import { get } from 'svelte/store';
import {
  chordClipboard,
  clearSelection,
  copySelection,
  cutSelection,
  pasteAt,
  redoEdit,
  splitAt,
  toggleEditMode,
  undoEdit,
} from '../editing';
import { stepPitch, transport, transportSeekBy, transportTogglePlay } from '../playback';
import { analysis, editMode, selectionRange } from '../stores';
import { keyBinding, keyPressOf, type KeyAction, type KeyState } from './bindings';

/** How far the arrow keys seek, in seconds. */
export const SEEK_STEP_SEC = 5;

/** What the page's frame does itself: the sidebar and the shortcuts dialog. */
export interface FrameActions {
  toggleSidebar: () => void;
  showShortcuts: () => void;
}

function pageKeyState(): KeyState {
  return {
    editMode: get(editMode),
    hasAnalysis: get(analysis) !== null,
    hasSelection: get(selectionRange) !== null,
    hasClipboard: get(chordClipboard).length > 0,
  };
}

const position = () => get(transport).positionSec;

function perform(action: KeyAction, frame: FrameActions): void {
  const operations: Record<KeyAction, () => void> = {
    toggleSidebar: frame.toggleSidebar,
    showShortcuts: frame.showShortcuts,
    undo: undoEdit,
    redo: redoEdit,
    copy: copySelection,
    cut: cutSelection,
    paste: () => pasteAt(position()),
    clearSelection,
    toggleEditMode,
    split: () => splitAt(position()),
    togglePlay: transportTogglePlay,
    seekBack: () => transportSeekBy(-SEEK_STEP_SEC),
    seekForward: () => transportSeekBy(SEEK_STEP_SEC),
    pitchUp: () => stepPitch(1),
    pitchDown: () => stepPitch(-1),
  };
  operations[action]();
}

/** The page's keydown handler, for installWindowListeners. */
export function pageKeyHandler(frame: FrameActions): (event: KeyboardEvent) => void {
  return (event) => {
    const outcome = keyBinding(keyPressOf(event), pageKeyState());
    if (outcome.preventDefault) event.preventDefault();
    if (outcome.action) perform(outcome.action, frame);
  };
}
