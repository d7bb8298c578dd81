// The chord edit history: an undo and a redo stack of whole chord lists, each bounded.
import type { ChordDto } from '../api';

export interface HistoryEntry {
  /** The whole chord list as it was. */
  chords: ChordDto[];
  /** What the edit was ("split", "cut", "edit chord", …). */
  label: string;
}

/** How many steps each stack keeps; pushing onto a full stack drops its oldest entry. */
const HISTORY_LIMIT = 50;

export class EditHistory {
  private readonly undoStack: HistoryEntry[] = [];
  private readonly redoStack: HistoryEntry[] = [];

  /** A new edit: onto the undo stack, and nothing is left to redo. */
  push(entry: HistoryEntry): void {
    this.pushUndoRaw(entry);
    this.redoStack.length = 0;
  }

  /** Onto the undo stack, keeping the redo stack (a redo's way back). */
  pushUndoRaw(entry: HistoryEntry): void {
    this.bounded(this.undoStack, entry);
  }

  /** Onto the redo stack (an undo's way forward). */
  pushRedo(entry: HistoryEntry): void {
    this.bounded(this.redoStack, entry);
  }

  undo(): HistoryEntry | null {
    return this.undoStack.pop() ?? null;
  }

  redo(): HistoryEntry | null {
    return this.redoStack.pop() ?? null;
  }

  clear(): void {
    this.undoStack.length = 0;
    this.redoStack.length = 0;
  }

  get canUndo(): boolean {
    return this.undoStack.length > 0;
  }

  get canRedo(): boolean {
    return this.redoStack.length > 0;
  }

  private bounded(stack: HistoryEntry[], entry: HistoryEntry): void {
    stack.push(entry);
    if (stack.length > HISTORY_LIMIT) stack.shift();
  }
}
