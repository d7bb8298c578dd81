// The problem report in Chromium on the mock shell: the diagnostics are written, the file is
// shown in the file manager, and a toast says how it went.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshot } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

const reportButton = (page: Page) => page.getByRole('button', { name: 'Report a problem' });
const shellCalls = (page: Page) =>
  page.evaluate(() => window.__KIVO_MOCK__!.calls.filter((call) => /export|opener/.test(call.cmd)));

describe('the problem report', () => {
  it('exports the diagnostics, then reveals the file, and shows where to send it; two clicks send one export', async () => {
    const { page, errors } = await openPage(browser, { width: 900, height: 600 });
    // The export waits until the test lets it answer.
    await page.evaluate(() => {
      const mock = window.__KIVO_MOCK__!;
      let answer = () => {};
      mock.handle('export_diagnostics', () => new Promise((resolve) => (answer = () => resolve('/home/kivo/Kivo/kivo-diagnostics.zip'))));
      (window as unknown as { answerExport: () => void }).answerExport = () => answer();
    });
    await reportButton(page).click();
    expect(await reportButton(page).isDisabled()).toBe(true);
    expect(await reportButton(page).textContent()).toBe('…');
    await reportButton(page).click({ force: true });
    await page.evaluate(() => (window as unknown as { answerExport: () => void }).answerExport());
    const toast = page.getByRole('status').filter({ hasText: 'Diagnostics saved' });
    await toast.waitFor();
    expect(await toast.textContent()).toBe('Diagnostics saved — please email this file to support.');
    expect(await shellCalls(page)).toEqual([
      { cmd: 'export_diagnostics', args: { targetPath: null } },
      { cmd: 'opener:reveal_item_in_dir', args: { path: '/home/kivo/Kivo/kivo-diagnostics.zip' } },
    ]);
    expect(await reportButton(page).textContent()).toBe('!');
    await screenshot(page, 'report-toast-900x600');
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('shows the back end’s text when the export fails', async () => {
    const { page } = await openPage(browser, { width: 900, height: 600 });
    await page.evaluate(() => window.__KIVO_MOCK__!.fail('export_diagnostics', 'create /home/kivo/Kivo/kivo-diagnostics.zip: No space left on device'));
    await reportButton(page).click();
    const toast = page.getByRole('alert');
    await toast.waitFor();
    expect(await toast.textContent()).toContain('Could not save diagnostics: create /home/kivo/Kivo/kivo-diagnostics.zip: No space left on device');
    expect((await shellCalls(page)).map((call) => call.cmd)).toEqual(['export_diagnostics']);
    await screenshot(page, 'report-toast-error-900x600');
    await page.context().close();
  });
});
