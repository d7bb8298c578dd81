// The page-wide key bindings and the list of shortcuts the help dialog shows.
export { isField, keyBinding, keyPressOf, type KeyAction, type KeyOutcome, type KeyPress, type KeyState } from './bindings';
export { SEEK_STEP_SEC, pageKeyHandler, type FrameActions } from './page-keys';
export { SHORTCUT_GROUPS, type Shortcut, type ShortcutGroup } from './shortcuts';
