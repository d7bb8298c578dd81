import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MockShell } from '../mock';
import { REPORT_TOAST_MS, reportBusy, reportProblem, reportToast } from './report';
import { setTransport } from './shell';

let mock: MockShell;
beforeEach(() => {
  vi.useFakeTimers();
  mock = new MockShell();
  setTransport(mock);
});
afterEach(async () => {
  await vi.runAllTimersAsync();
  vi.useRealTimers();
  setTransport(undefined);
});

const sent = () => mock.calls.map((call) => call.cmd);

describe('the problem report', () => {
  it('writes the diagnostics, reveals the file, and says where to send it', async () => {
    await reportProblem();
    expect(mock.callsOf('export_diagnostics')).toEqual([{ targetPath: null }]);
    expect(sent()).toEqual(['export_diagnostics', 'opener:reveal_item_in_dir']);
    expect(mock.callsOf('opener:reveal_item_in_dir')).toEqual([{ path: '/home/kivo/Kivo/kivo-diagnostics.zip' }]);
    expect(get(reportToast)).toEqual({ kind: 'ok', text: 'Diagnostics saved — please email this file to support.' });
  });

  it('shows the saved toast when the file manager cannot be opened', async () => {
    mock.fail('opener:reveal_item_in_dir', 'failed to reveal: no file manager');
    await reportProblem();
    expect(get(reportToast)?.kind).toBe('ok');
  });

  it('shows the back end’s text when the export fails, and reveals nothing', async () => {
    mock.fail('export_diagnostics', 'create zip: Permission denied');
    await reportProblem();
    expect(get(reportToast)).toEqual({ kind: 'err', text: 'Could not save diagnostics: create zip: Permission denied' });
    expect(sent()).toEqual(['export_diagnostics']);
  });

  it('sends one export for two clicks in a row, and is busy until it is answered', async () => {
    let answer = () => {};
    mock.handle('export_diagnostics', () => new Promise((resolve) => (answer = () => resolve('/tmp/d.zip'))));
    const first = reportProblem();
    const second = reportProblem();
    expect(get(reportBusy)).toBe(true);
    answer();
    await Promise.all([first, second]);
    expect(mock.callsOf('export_diagnostics')).toHaveLength(1);
    expect(get(reportBusy)).toBe(false);
  });

  it('hides the toast 6 s after it was last set', async () => {
    await reportProblem();
    await vi.advanceTimersByTimeAsync(REPORT_TOAST_MS - 1000);
    await reportProblem();
    await vi.advanceTimersByTimeAsync(REPORT_TOAST_MS - 1);
    expect(get(reportToast)).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(get(reportToast)).toBeNull();
  });
});
