// The problem report: a diagnostics file written by the back end, shown in the file manager,
// and a toast that says how it went.
import { get, writable, type Readable } from 'svelte/store';
import { exportDiagnostics, opener } from './api';

export interface ReportToast {
  kind: 'ok' | 'err';
  text: string;
}

/** How long the toast stays after it was last set. */
export const REPORT_TOAST_MS = 6000;

export const REPORT_SAVED = 'Diagnostics saved — please email this file to support.';
export const REPORT_FAILED = 'Could not save diagnostics: ';

const busy = writable(false);
const toast = writable<ReportToast | null>(null);
let toastTimer: ReturnType<typeof setTimeout> | undefined;

/** True while a report is being written. */
export const reportBusy: Readable<boolean> = { subscribe: busy.subscribe };
/** The outcome of the last report, while it shows. */
export const reportToast: Readable<ReportToast | null> = { subscribe: toast.subscribe };

function showToast(next: ReportToast): void {
  toast.set(next);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => toast.set(null), REPORT_TOAST_MS);
}

/**
 * Writes the diagnostics file and reveals it in the file manager (a failure of the reveal is
 * ignored: the file is written all the same). Ignored while a report is being written.
 */
export async function reportProblem(): Promise<void> {
  if (get(busy)) return;
  busy.set(true);
  try {
    const path = await exportDiagnostics();
    await opener.revealItemInDir(path).catch(() => {});
    showToast({ kind: 'ok', text: REPORT_SAVED });
  } catch (error) {
    showToast({ kind: 'err', text: REPORT_FAILED + String(error) });
  } finally {
    busy.set(false);
  }
}
