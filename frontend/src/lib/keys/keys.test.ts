import { describe, expect, it } from 'vitest';
import { isField, keyBinding, type KeyAction, type KeyPress, type KeyState } from '.';

type Modifier = 'ctrl' | 'shift' | 'alt';
type Place = 'page' | 'field';
type Mode = 'edit' | 'view';

/** A key press: the key, where it is typed, and the modifiers held. */
const press = (key: string, place: Place, ...modifiers: Modifier[]): KeyPress => ({
  key,
  inField: place === 'field',
  ctrl: modifiers.includes('ctrl'),
  shift: modifiers.includes('shift'),
  alt: modifiers.includes('alt'),
});

const FULL: Omit<KeyState, 'editMode'> = { hasAnalysis: true, hasSelection: true, hasClipboard: true };
const state = (mode: Mode, missing: Partial<KeyState> = {}): KeyState => ({ ...FULL, editMode: mode === 'edit', ...missing });

// [key, place, modifiers, mode, action (null: none), default suppressed]
type Row = [string, Place, Modifier[], Mode, KeyAction | null, boolean];

const everywhere = (key: string, modifiers: Modifier[], action: KeyAction | null, suppressed: boolean): Row[] =>
  (['page', 'field'] as const).flatMap((place) =>
    (['edit', 'view'] as const).map((mode): Row => [key, place, modifiers, mode, action, suppressed]),
  );

/** Keys bound outside fields only: typed into a field they do nothing, in either mode. */
const outsideFields = (key: string, modifiers: Modifier[], action: KeyAction): Row[] => [
  [key, 'page', modifiers, 'edit', action, true],
  [key, 'page', modifiers, 'view', action, true],
  [key, 'field', modifiers, 'edit', null, false],
  [key, 'field', modifiers, 'view', null, false],
];

const rows: Row[] = [
  // Ctrl+Tab is swallowed; Ctrl+B flips the sidebar even while typing; B alone is a letter.
  ...everywhere('Tab', ['ctrl'], null, true),
  ...everywhere('b', ['ctrl'], 'toggleSidebar', true),
  ...everywhere('B', ['ctrl', 'shift'], 'toggleSidebar', true),
  ['b', 'page', [], 'edit', null, false],
  // The help: "?" or Shift with "/", outside fields.
  ...outsideFields('?', ['shift'], 'showShortcuts'),
  ...outsideFields('/', ['shift'], 'showShortcuts'),
  ['/', 'page', [], 'edit', null, false],
  // The edit history: only in edit mode, then also in a field (the field's own undo is left alone outside edit mode).
  ['z', 'page', ['ctrl'], 'edit', 'undo', true],
  ['z', 'field', ['ctrl'], 'edit', 'undo', true],
  ['z', 'page', ['ctrl'], 'view', null, false],
  ['z', 'field', ['ctrl'], 'view', null, false],
  ['Z', 'page', ['ctrl', 'shift'], 'edit', 'redo', true],
  ['Z', 'field', ['ctrl', 'shift'], 'edit', 'redo', true],
  ['Z', 'field', ['ctrl', 'shift'], 'view', null, false],
  ['y', 'page', ['ctrl'], 'edit', 'redo', true],
  ['y', 'field', ['ctrl'], 'view', null, false],
  ['z', 'page', ['ctrl', 'alt'], 'edit', null, false],
  ['z', 'page', [], 'edit', null, false],
  // Copy, cut and paste: in edit mode outside fields; a field copies its own text.
  ['c', 'page', ['ctrl'], 'edit', 'copy', true],
  ['C', 'page', ['ctrl'], 'edit', 'copy', true],
  ['c', 'field', ['ctrl'], 'edit', null, false],
  ['c', 'page', ['ctrl'], 'view', null, false],
  ['C', 'page', ['ctrl', 'shift'], 'edit', null, false],
  ['c', 'page', ['ctrl', 'alt'], 'edit', null, false],
  ['x', 'page', ['ctrl'], 'edit', 'cut', true],
  ['x', 'field', ['ctrl'], 'edit', null, false],
  ['x', 'page', ['ctrl'], 'view', null, false],
  ['v', 'page', ['ctrl'], 'edit', 'paste', true],
  ['v', 'field', ['ctrl'], 'edit', null, false],
  ['v', 'page', ['ctrl'], 'view', null, false],
  ['c', 'page', [], 'edit', null, false],
  // Escape clears the selection in edit mode and leaves the key to whoever else listens.
  ['Escape', 'page', [], 'edit', 'clearSelection', false],
  ['Escape', 'page', [], 'view', null, false],
  ['Escape', 'field', [], 'edit', null, false],
  // E flips edit mode, with any modifiers.
  ...outsideFields('e', [], 'toggleEditMode'),
  ...outsideFields('E', ['shift'], 'toggleEditMode'),
  ...outsideFields('e', ['ctrl'], 'toggleEditMode'),
  ...outsideFields('e', ['alt'], 'toggleEditMode'),
  // S splits at the playhead in edit mode; never with Ctrl or Alt.
  ['s', 'page', [], 'edit', 'split', true],
  ['S', 'page', ['shift'], 'edit', 'split', true],
  ['s', 'page', [], 'view', null, false],
  ['s', 'field', [], 'edit', null, false],
  ['s', 'page', ['ctrl'], 'edit', null, false],
  ['s', 'page', ['alt'], 'edit', null, false],
  // Space and the arrows, whatever modifiers are held.
  ...outsideFields(' ', [], 'togglePlay'),
  ...outsideFields(' ', ['ctrl', 'shift'], 'togglePlay'),
  ...outsideFields('Spacebar', [], 'togglePlay'),
  ...outsideFields('ArrowLeft', [], 'seekBack'),
  ...outsideFields('ArrowLeft', ['ctrl'], 'seekBack'),
  ...outsideFields('ArrowRight', ['alt'], 'seekForward'),
  ...outsideFields('ArrowUp', ['shift'], 'pitchUp'),
  ...outsideFields('ArrowDown', [], 'pitchDown'),
  // Anything else is left alone.
  ['F2', 'page', [], 'edit', null, false],
  ['Enter', 'page', ['ctrl'], 'edit', null, false],
  ['a', 'page', ['ctrl'], 'edit', null, false],
];

describe('the key bindings', () => {
  it.each(rows.map((row) => [`${[...row[2], row[0]].join('+')} in ${row[1]} (${row[3]})`, ...row] as const))(
    '%s',
    (_, key, place, modifiers, mode, action, suppressed) => {
      expect(keyBinding(press(key, place, ...modifiers), state(mode))).toEqual({ action, preventDefault: suppressed });
    },
  );

  it.each([
    ['copy without a selection', press('c', 'page', 'ctrl'), { hasSelection: false }],
    ['copy without an analysis', press('c', 'page', 'ctrl'), { hasAnalysis: false }],
    ['cut without a selection', press('x', 'page', 'ctrl'), { hasSelection: false }],
    ['paste with an empty clipboard', press('v', 'page', 'ctrl'), { hasClipboard: false }],
    ['paste without an analysis', press('v', 'page', 'ctrl'), { hasAnalysis: false }],
    ['split without an analysis', press('s', 'page'), { hasAnalysis: false }],
  ])('%s does nothing and keeps the default', (_, key, missing) => {
    expect(keyBinding(key, state('edit', missing))).toEqual({ action: null, preventDefault: false });
  });
});

describe('what counts as a field', () => {
  it.each([
    ['a text field', { tagName: 'INPUT', type: 'text' }, true],
    ['a slider', { tagName: 'INPUT', type: 'range' }, true],
    ['a check box', { tagName: 'input', type: 'checkbox' }, true],
    ['a text area', { tagName: 'TEXTAREA' }, true],
    ['a select', { tagName: 'SELECT' }, true],
    ['editable content', { tagName: 'DIV', isContentEditable: true }, true],
    ['a button', { tagName: 'BUTTON', isContentEditable: false }, false],
    ['the page itself', { tagName: 'BODY' }, false],
    ['no target', null, false],
  ])('%s: %s', (_, target, field) => {
    expect(isField(target)).toBe(field);
  });
});
