// The shortcuts the help dialog lists, in its groups and order.

export interface Shortcut {
  keys: string[];
  text: string;
}

export interface ShortcutGroup {
  title: string;
  shortcuts: Shortcut[];
}

export const SHORTCUT_GROUPS: readonly ShortcutGroup[] = [
  {
    title: 'Playback',
    shortcuts: [
      { keys: ['Space'], text: 'Play / Pause' },
      { keys: ['←'], text: 'Seek -5s' },
      { keys: ['→'], text: 'Seek +5s' },
      { keys: ['↑'], text: 'Pitch +1' },
      { keys: ['↓'], text: 'Pitch -1' },
    ],
  },
  {
    title: 'Interface',
    shortcuts: [
      { keys: ['Ctrl', 'B'], text: 'Toggle sidebar' },
      { keys: ['Esc'], text: 'Close dialog' },
      { keys: ['?'], text: 'Show this help' },
    ],
  },
  {
    title: 'Chord editing',
    shortcuts: [
      { keys: ['E'], text: 'Toggle chord edit mode' },
      { keys: ['Click'], text: 'Select chord cell' },
      { keys: ['Shift', 'Click'], text: 'Extend chord selection' },
      { keys: ['S'], text: 'Split chord at playhead' },
      { keys: ['Ctrl', 'C'], text: 'Copy selected chord range' },
      { keys: ['Ctrl', 'X'], text: 'Cut selected chord range' },
      { keys: ['Ctrl', 'V'], text: 'Paste chord range at playhead' },
      { keys: ['Ctrl', 'Z'], text: 'Undo chord edit' },
      { keys: ['Ctrl', 'Shift', 'Z'], text: 'Redo chord edit' },
      { keys: ['Ctrl', 'Y'], text: 'Redo chord edit' },
      { keys: ['Esc'], text: 'Clear chord selection / similar highlights' },
    ],
  },
];
