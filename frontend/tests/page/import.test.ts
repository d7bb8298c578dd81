// Importing in Chromium on the mock shell: the dialog (file dialog, link, dropped files), the
// toast following the job's events, and the library after the job ends.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { JOB_CLEAR_MS } from '../../src/lib/stores';
import { callsOf, emit, launchBrowser, openPage, pageSetup, screenshot, stopClock } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Import song' });
const toast = (page: Page) => page.locator('[data-testid=import-toast]');
const dropZone = (page: Page) => dialog(page).getByRole('button', { name: /Drop an audio file/ });
const dragDrop = (page: Page, event: object) => page.evaluate((e) => window.__KIVO_MOCK__!.dragDrop(e as never), event);

async function open(mock: object = {}, size: { width?: number; height?: number } = {}) {
  const opened = await openPage(browser, { ...size, setup: pageSetup(mock) });
  await opened.page.locator('[data-testid=song-title]', { hasText: 'Fixture Song' }).waitFor();
  return opened;
}

async function openDialog(page: Page) {
  await page.getByRole('button', { name: '+ Import' }).click();
  await dialog(page).waitFor();
}

describe('the import dialog', () => {
  it('imports the file the file dialog answers, then closes', async () => {
    const { page } = await open();
    await openDialog(page);
    await page.evaluate(() => window.__KIVO_MOCK__!.openAnswers.push('/home/me/Music/Zorba.flac'));
    await dropZone(page).click();
    await dialog(page).waitFor({ state: 'detached' });
    const [asked] = await callsOf(page, 'dialog:open');
    expect(asked).toMatchObject({
      multiple: false,
      filters: [{ name: 'Audio', extensions: ['mp3', 'wav', 'flac', 'm4a', 'ogg', 'aac', 'opus', 'wma'] }],
    });
    expect(await callsOf(page, 'import_file')).toEqual([{ path: '/home/me/Music/Zorba.flac', backend: 'spleeter' }]);
    await page.context().close();
  });

  it('does nothing when the file dialog is cancelled', async () => {
    const { page } = await open();
    await openDialog(page);
    await dropZone(page).click();
    await expect.poll(() => callsOf(page, 'dialog:open')).toHaveLength(1);
    expect(await callsOf(page, 'import_file')).toEqual([]);
    expect(await dialog(page).isVisible()).toBe(true);
    await page.context().close();
  });

  it('imports a trimmed video link with the chosen separation', async () => {
    const { page } = await open();
    await openDialog(page);
    await dialog(page).getByRole('button', { name: 'Demucs' }).click();
    await dialog(page).getByRole('tab', { name: 'YouTube URL' }).click();
    const field = dialog(page).getByRole('textbox', { name: 'Video link' });
    await field.fill('   ');
    expect(await dialog(page).getByRole('button', { name: 'Import', exact: true }).isDisabled()).toBe(true);
    await field.fill('  https://www.youtube.com/watch?v=abc123  ');
    await field.press('Enter');
    await dialog(page).waitFor({ state: 'detached' });
    expect(await callsOf(page, 'import_youtube')).toEqual([{ url: 'https://www.youtube.com/watch?v=abc123', backend: 'demucs' }]);
    await page.context().close();
  });

  it('highlights the drop zone while files are over the window and imports only the first dropped file', async () => {
    const { page } = await open({}, { width: 900, height: 600 });
    await openDialog(page);
    await dragDrop(page, { type: 'over', position: { x: 700, y: 200 } });
    await dialog(page).locator('.drop-zone.highlight').waitFor();
    await screenshot(page, 'import-dialog-drop-900x600');
    await dragDrop(page, { type: 'leave' });
    await dialog(page).locator('.drop-zone:not(.highlight)').waitFor();
    await dragDrop(page, { type: 'drop', paths: ['/tmp/a.mp3', '/tmp/b.mp3', '/tmp/c.mp3'], position: { x: 1, y: 1 } });
    await dialog(page).waitFor({ state: 'detached' });
    expect(await callsOf(page, 'import_file')).toEqual([{ path: '/tmp/a.mp3', backend: 'spleeter' }]);
    await page.context().close();
  });

  it('ignores drops while an import is being sent', async () => {
    const { page } = await open();
    await openDialog(page);
    await page.evaluate(() => {
      const mock = window.__KIVO_MOCK__!;
      mock.handle('import_file', () => new Promise((resolve) => ((window as { finish?: () => void }).finish = () => resolve(7))));
    });
    await dragDrop(page, { type: 'drop', paths: ['/tmp/a.mp3'], position: { x: 1, y: 1 } });
    await dropZone(page).and(page.locator(':disabled')).waitFor();
    await dragDrop(page, { type: 'drop', paths: ['/tmp/a.mp3'], position: { x: 1, y: 1 } });
    await page.evaluate(() => (window as { finish?: () => void }).finish!());
    await dialog(page).waitFor({ state: 'detached' });
    expect(await callsOf(page, 'import_file')).toHaveLength(1);
    await page.context().close();
  });

  it('opens and imports a file dropped while it was closed', async () => {
    const { page } = await open();
    await dragDrop(page, { type: 'drop', paths: ['/tmp/dropped.wav'], position: { x: 500, y: 300 } });
    await expect.poll(() => callsOf(page, 'import_file')).toEqual([{ path: '/tmp/dropped.wav', backend: 'spleeter' }]);
    await dialog(page).waitFor({ state: 'detached' });
    await page.context().close();
  });

  it("shows the program's refusal and stays open with its input", async () => {
    const { page } = await open();
    await page.evaluate(() => window.__KIVO_MOCK__!.fail('import_youtube', 'could not locate ONNX models directory (set KIVO_MODELS_DIR)'));
    await openDialog(page);
    await dialog(page).getByRole('tab', { name: 'YouTube URL' }).click();
    await dialog(page).getByRole('textbox', { name: 'Video link' }).fill('https://youtu.be/x');
    await dialog(page).getByRole('button', { name: 'Import', exact: true }).click();
    await dialog(page).getByRole('alert').filter({ hasText: 'could not locate ONNX models directory' }).waitFor();
    expect(await dialog(page).getByRole('textbox', { name: 'Video link' }).inputValue()).toBe('https://youtu.be/x');
    expect(await toast(page).count()).toBe(0);
    await page.context().close();
  });

  it.each([
    ['only Spleeter: no picker', { demucs: false, spleeter: true, btc_chord: true }, false, 'spleeter'],
    ['only Demucs: no picker', { demucs: true, spleeter: false, btc_chord: true }, false, 'demucs'],
    ['both: the picker, Spleeter first', { demucs: true, spleeter: true, btc_chord: true }, true, 'spleeter'],
    ['the question fails: no back end named', null, false, null],
  ])('%s', async (_, availability, picker, backend) => {
    const { page } = await open(availability ? { availability } : {});
    if (!availability) await page.evaluate(() => window.__KIVO_MOCK__!.fail('get_backend_availability', 'no models'));
    await openDialog(page);
    await dragDrop(page, { type: 'drop', paths: ['/tmp/a.ogg'], position: { x: 1, y: 1 } });
    await expect.poll(() => callsOf(page, 'import_file')).toEqual([{ path: '/tmp/a.ogg', backend }]);
    await page.getByRole('button', { name: '+ Import' }).click();
    await expect.poll(() => callsOf(page, 'get_backend_availability')).toHaveLength(3);
    expect(await dialog(page).getByRole('group', { name: 'Separation backend' }).count()).toBe(picker ? 1 : 0);
    await page.context().close();
  });
});

describe('the import toast', () => {
  const progress = (page: Page, job_id: number, stage: string, percent: number | null, message = '') =>
    emit(page, 'import://progress', { job_id, stage, percent, message });

  it('follows the job to the end, then the list holds the new song and it is selected', async () => {
    const { page } = await open({}, { width: 900, height: 600 });
    await progress(page, 4, 'separating', 0.25, 'Separating stems with Spleeter');
    await toast(page).getByText('Separating stems').first().waitFor();
    expect(await toast(page).locator('.percent').textContent()).toBe('25%');
    await screenshot(page, 'import-toast-progress-900x600');
    const songId = await page.evaluate(() => window.__KIVO_MOCK__!.library.add({ title: 'Freshly Imported' }));
    // The page's clock holds the ending's message until the test lets its time pass.
    await stopClock(page);
    await emit(page, 'import://done', { job_id: 4, song_id: songId });
    await toast(page).getByText('Import complete').first().waitFor();
    await page.locator('[data-testid=song-title]', { hasText: 'Freshly Imported' }).waitFor();
    expect(await page.locator('.sidebar .title').allTextContents()).toEqual(['Freshly Imported', 'Fixture Song']);
    await page.clock.runFor(JOB_CLEAR_MS);
    await toast(page).waitFor({ state: 'detached' });
    await page.context().close();
  });

  it('lists the song with its chip while it is imported; selected then, it plays once the import is done', async () => {
    const { page } = await open({}, { width: 900, height: 600 });
    await progress(page, 6, 'preparing', 0.15, 'Preparing analysis');
    // The program stores the song as the import's long step starts.
    const songId = await page.evaluate(() =>
      window.__KIVO_MOCK__!.library.add({ title: 'Incoming', status: 'separating', analysis: null, stems: false }),
    );
    await progress(page, 6, 'separating', 0.25, 'Separating stems');
    const row = page.locator('.sidebar .row', { hasText: 'Incoming' });
    await row.locator('.chip', { hasText: 'Separating' }).waitFor();
    await screenshot(page, 'import-row-separating-900x600');
    await row.click();
    await page.locator('[data-testid=transport-error]', { hasText: 'Separating… it plays once it is ready' }).waitFor();
    await page.evaluate((id) => {
      const song = window.__KIVO_MOCK__!.library.find(id);
      Object.assign(song, { status: 'ready', stems: true, analysis: window.__KIVO_MOCK__!.library.find(1).analysis });
    }, songId);
    await emit(page, 'import://done', { job_id: 6, song_id: songId });
    await expect.poll(() => page.getByTitle('Play / Pause').isEnabled()).toBe(true);
    expect(await page.locator('[data-testid=song-key]').textContent()).toBe('A Minor');
    expect(await row.locator('.chip').count()).toBe(0);
    await page.context().close();
  });

  it('on a failure shows the message as text for a while and loads the list again', async () => {
    const { page, errors } = await open({}, { width: 900, height: 600 });
    await progress(page, 5, 'decoding', 0.25);
    const before = (await callsOf(page, 'list_songs')).length;
    const message = 'ffmpeg: <img src=x onerror="window.__pwned=1"> invalid data found when processing input';
    await emit(page, 'import://error', { job_id: 5, message });
    await toast(page).getByText('Import failed').waitFor();
    expect(await toast(page).locator('.message').textContent()).toBe(message);
    expect(await toast(page).locator('.percent').textContent()).toBe('0%');
    expect(await toast(page).getByRole('button', { name: 'Cancel import' }).count()).toBe(0);
    await expect.poll(async () => (await callsOf(page, 'list_songs')).length).toBe(before + 1);
    expect(await page.evaluate(() => document.querySelectorAll('img').length + ((window as { __pwned?: number }).__pwned ?? 0))).toBe(0);
    await screenshot(page, 'import-toast-failed-900x600');
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it("shows a failure whole, with the file's name, until it is dismissed", async () => {
    const { page, errors } = await open({}, { width: 900, height: 600 });
    await openDialog(page);
    await page.evaluate(() => window.__KIVO_MOCK__!.openAnswers.push('/home/me/Music/Liner notes (2019 reissue).mp3'));
    await dropZone(page).click();
    await dialog(page).waitFor({ state: 'detached' });
    const message =
      'audio decode failed: probe: Errno(EINVAL) (Invalid argument): the file does not hold audio in a format this program reads';
    await stopClock(page);
    await emit(page, 'import://error', { job_id: 1, message });
    await toast(page).getByText('Import failed').waitFor();
    expect(await toast(page).locator('.source').textContent()).toBe('Liner notes (2019 reissue).mp3');
    const shown = await toast(page).locator('.message').evaluate((m) => ({ text: m.textContent, cut: m.scrollWidth > m.clientWidth }));
    expect(shown).toEqual({ text: message, cut: false });
    await screenshot(page, 'import-toast-failed-whole-900x600');
    await page.clock.fastForward(60_000);
    expect(await toast(page).getByText('Import failed').count()).toBe(1);
    await toast(page).getByRole('button', { name: 'Dismiss' }).click();
    await toast(page).waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('names the link of a video import', async () => {
    const { page } = await open();
    await openDialog(page);
    await dialog(page).getByRole('tab', { name: 'YouTube URL' }).click();
    await dialog(page).getByRole('textbox', { name: 'Video link' }).fill('https://youtu.be/dQw4w9WgXcQ');
    await dialog(page).getByRole('button', { name: 'Import', exact: true }).click();
    await dialog(page).waitFor({ state: 'detached' });
    await progress(page, 1, 'downloading', 0.3, 'Downloading');
    expect(await toast(page).locator('.source').textContent()).toBe('https://youtu.be/dQw4w9WgXcQ');
    await page.context().close();
  });

  it('shows that a step without a percentage goes on: the time in it and a moving bar', async () => {
    const { page } = await open({}, { width: 900, height: 600 });
    await stopClock(page);
    await progress(page, 4, 'separating', 0.25, 'Separating stems');
    await toast(page).getByText('Separating stems').first().waitFor();
    const moving = () => toast(page).locator('.bar').evaluate((bar) => getComputedStyle(bar, '::after').animationName);
    expect(await moving()).not.toBe('none');
    await page.clock.fastForward(65_000);
    expect(await toast(page).locator('.elapsed').textContent()).toBe('1:05');
    expect(await toast(page).locator('.percent').textContent()).toBe('25%');
    await screenshot(page, 'import-toast-long-step-900x600');
    await progress(page, 4, 'analyzing', 0.6, 'Analyzing');
    await expect.poll(() => toast(page).locator('.elapsed').textContent()).toBe('0:00');
    await emit(page, 'import://error', { job_id: 4, message: 'no models' });
    await toast(page).getByText('Import failed').waitFor();
    expect([await toast(page).locator('.elapsed').count(), await moving()]).toEqual([0, 'none']);
    await page.context().close();
  });

  it('cancels with the job id, waits, then shows the cancellation', async () => {
    const { page } = await open({}, { width: 900, height: 600 });
    await progress(page, 9, 'downloading', 0.4, 'Downloading 4.1 MB of 10.2 MB');
    await toast(page).getByRole('button', { name: 'Cancel import' }).click();
    expect(await callsOf(page, 'cancel_import')).toEqual([{ jobId: 9 }]);
    const button = toast(page).getByRole('button', { name: 'Cancel import' });
    expect([await button.isDisabled(), await button.getAttribute('title')]).toEqual([true, 'Cancelling…']);
    await progress(page, 9, 'downloading', 0.45, 'Downloading 4.6 MB of 10.2 MB');
    expect(await button.isDisabled()).toBe(true);
    await stopClock(page);
    await emit(page, 'import://cancelled', { job_id: 9 });
    await toast(page).getByText('Import cancelled', { exact: true }).first().waitFor();
    expect(await button.count()).toBe(0);
    await screenshot(page, 'import-toast-cancelled-900x600');
    await page.clock.runFor(JOB_CLEAR_MS);
    await toast(page).waitFor({ state: 'detached' });
    await page.context().close();
  });
});
