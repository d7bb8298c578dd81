import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MockShell } from '../mock';
import { CLOSE_WAIT_MS, closeWindow, flushAtUnload, flushBeforeClose } from './close-window';
import { invoke, setTransport } from './shell';

let mock: MockShell;
let removals: (() => void)[] = [];
beforeEach(() => {
  vi.useFakeTimers();
  mock = new MockShell();
  setTransport(mock);
});
afterEach(() => {
  removals.forEach((remove) => remove());
  removals = [];
  vi.useRealTimers();
  setTransport(undefined);
});

const commands = () => mock.calls.map((call) => call.cmd);
/** A pending chord save whose reply the test releases. */
function pendingSave() {
  let release = () => {};
  const replied = new Promise<void>((resolve) => (release = resolve));
  mock.handle('save_chords', () => replied.then(() => null));
  removals.push(flushBeforeClose(() => invoke('save_chords', { songId: 1, chords: [] })));
  return release;
}

describe('closing the window', () => {
  it('sends the pending save and closes once it is answered', async () => {
    const release = pendingSave();
    const closing = closeWindow();
    await vi.advanceTimersByTimeAsync(CLOSE_WAIT_MS / 2);
    expect(commands()).toEqual(['save_chords']);
    release();
    await closing;
    expect(commands()).toEqual(['save_chords', 'window:close']);
  });

  it('closes anyway when the save is not answered in time', async () => {
    pendingSave();
    const closing = closeWindow();
    await vi.advanceTimersByTimeAsync(CLOSE_WAIT_MS);
    await closing;
    expect(commands()).toEqual(['save_chords', 'window:close']);
  });

  it('closes after a failed or throwing flush', async () => {
    removals.push(flushBeforeClose(() => Promise.reject('database is locked')));
    removals.push(
      flushBeforeClose(() => {
        throw new Error('no song');
      }),
    );
    await closeWindow();
    expect(commands()).toEqual(['window:close']);
  });

  it('a second close while the first waits joins it: one save, one close', async () => {
    const release = pendingSave();
    const first = closeWindow();
    const second = closeWindow();
    release();
    await Promise.all([first, second]);
    expect(commands()).toEqual(['save_chords', 'window:close']);
  });

  it('at unload sends every pending save at once', () => {
    pendingSave();
    flushAtUnload();
    expect(commands()).toEqual(['save_chords']);
  });
});
