import { MockTransport } from '../lib/shell';
import { pageVersion } from '../lib/version';

/**
 * The shell as development and test builds see it: its own commands (version, events,
 * window, dialogs, file manager) answered in memory, dialogs answered from queues the test
 * fills, and dropped files delivered on request.
 */
export class MockShell extends MockTransport {
  /** Answers of the coming question dialogs, oldest first; an empty queue answers yes. */
  readonly askAnswers: boolean[] = [];
  /** Answers of the coming file dialogs, oldest first; an empty queue answers as a cancel. */
  readonly openAnswers: (string | null)[] = [];

  constructor(version = pageVersion) {
    super();
    this.handle('app:version', () => version);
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
  }

  /** Delivers a drag-and-drop notification as the shell does. */
  dragDrop(event: { type: 'enter' | 'over' | 'leave' | 'drop'; paths?: string[]; position?: { x: number; y: number } }) {
    const { type, ...payload } = event;
    this.emit(`drag://${type}`, payload);
  }
}
