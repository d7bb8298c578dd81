import { MockTransport } from '../lib/shell';
import { pageVersion } from '../lib/version';
import { MockLibrary, type MockSetup } from './library';

type DragDrop = { type: 'enter' | 'over' | 'leave' | 'drop'; paths?: string[]; position?: { x: number; y: number } };

/**
 * The shell and the back end as development and test builds see them: the shell's own
 * commands (version, events, window, dialogs, file manager) and the back end's commands
 * over an in-memory library. Every call is recorded; dialogs answer from queues the test
 * fills; events and dropped files are delivered on request.
 */
export class MockShell extends MockTransport {
  readonly library: MockLibrary;
  /** Answers of the coming question dialogs, oldest first; an empty queue answers yes. */
  readonly askAnswers: boolean[] = [];
  /** Answers of the coming file dialogs, oldest first; an empty queue answers as a cancel. */
  readonly openAnswers: (string | null)[] = [];

  constructor(setup: MockSetup & { version?: string } = {}) {
    super();
    this.handle('app:version', () => setup.version ?? pageVersion);
    this.handle('app:name', () => 'Kivo');
    this.handle('event:emit', (args) => {
      this.emit(String(args.event), args.payload ?? null);
      return null;
    });
    for (const name of ['minimize', 'toggle_maximize', 'close', 'start_dragging']) {
      this.handle(`window:${name}`, () => null);
    }
    this.handle('dialog:ask', () => this.askAnswers.shift() ?? true);
    this.handle('dialog:open', () => this.openAnswers.shift() ?? null);
    this.handle('opener:reveal_item_in_dir', () => null);
    this.library = new MockLibrary(setup);
    this.library.serve(this);
  }

  /** Delivers a drag-and-drop notification as the shell does. */
  dragDrop({ type, ...payload }: DragDrop): void {
    this.emit(`drag://${type}`, payload);
  }
}
