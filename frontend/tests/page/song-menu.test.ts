// The song menu and the reprocess bar in Chromium on the mock shell: rename, reprocess with
// its back-end choices, delete, and a reprocess job from start to end.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { JOB_CLEAR_MS } from '../../src/lib/stores';
import { callsOf, emit, launchBrowser, openPage, pageSetup, screenshot, stopClock } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

const menu = (page: Page) => page.getByRole('menu', { name: 'Song actions' });
const item = (page: Page, name: string) => menu(page).getByRole('menuitem', { name: new RegExp(`^${name}`) });
const bar = (page: Page) => page.locator('[data-testid=reprocess-bar]');
const barLabel = (page: Page) => page.locator('[data-testid=reprocess-label]');
const barText = async (page: Page) => (await barLabel(page).textContent())!.replace(/\s+/g, ' ').trim();
const songTitle = (page: Page) => page.locator('[data-testid=song-title]').textContent();

async function open(mock: object = {}, size: { width?: number; height?: number } = {}) {
  const opened = await openPage(browser, { ...size, setup: pageSetup({ songs: [{ title: 'Fixture Song' }, { title: 'Second' }], ...mock }) });
  await opened.page.locator('[data-testid=song-title]', { hasText: 'Fixture Song' }).waitFor();
  return opened;
}

async function openMenu(page: Page) {
  await page.getByRole('button', { name: 'Song actions' }).click();
  await menu(page).waitFor();
}

describe('the song menu', () => {
  it('asks before deleting, then clears the selection and the reload selects the first song left', async () => {
    const { page } = await open({}, { width: 900, height: 600 });
    await openMenu(page);
    await screenshot(page, 'song-menu-900x600');
    await item(page, 'Delete song').click();
    await menu(page).getByText('Delete this song and its cached stems?').waitFor();
    expect(await callsOf(page, 'delete_song')).toEqual([]);
    await menu(page).getByRole('button', { name: 'Cancel' }).click();
    await item(page, 'Delete song').click();
    await menu(page).getByRole('button', { name: 'Delete', exact: true }).click();
    await page.locator('[data-testid=song-title]', { hasText: 'Second' }).waitFor();
    expect(await callsOf(page, 'delete_song')).toEqual([{ songId: 1 }]);
    expect(await page.locator('.sidebar .title').allTextContents()).toEqual(['Second']);
    expect(await menu(page).count()).toBe(0);
    await page.context().close();
  });

  it("shows the program's refusal to delete and keeps the song", async () => {
    const { page } = await open({ songs: [{ title: 'Fixture Song', status: 'separating' }] });
    await openMenu(page);
    await item(page, 'Delete song').click();
    await menu(page).getByRole('button', { name: 'Delete', exact: true }).click();
    await menu(page).getByText("song is being processed (status = 'separating'); cannot delete").waitFor();
    expect(await songTitle(page)).toBe('Fixture Song');
    await page.context().close();
  });

  it('renames from a form filled with the title, trimmed; a blank title never reaches the program', async () => {
    const { page } = await open();
    await openMenu(page);
    await item(page, 'Rename song').click();
    const field = menu(page).getByRole('textbox', { name: 'Song title' });
    expect(await field.inputValue()).toBe('Fixture Song');
    await field.fill('  ');
    expect(await menu(page).getByRole('button', { name: 'Save' }).isDisabled()).toBe(true);
    await field.press('Enter');
    await menu(page).getByText('Title must not be empty').waitFor();
    await screenshot(page, 'song-menu-rename-refused');
    expect(await callsOf(page, 'rename_song')).toEqual([]);
    await field.fill(' Misirlou (live) ');
    await field.press('Enter');
    await page.locator('.sidebar .title', { hasText: 'Misirlou (live)' }).waitFor();
    expect(await songTitle(page)).toBe('Misirlou (live)');
    expect(await callsOf(page, 'rename_song')).toEqual([{ songId: 1, newTitle: 'Misirlou (live)' }]);
    expect(await menu(page).count()).toBe(0);
    await page.context().close();
  });

  it('closes on a press outside it', async () => {
    const { page } = await open();
    await openMenu(page);
    await item(page, 'Delete song').click();
    await page.locator('.content').click({ position: { x: 100, y: 300 } });
    expect(await menu(page).count()).toBe(0);
    await openMenu(page);
    expect(await item(page, 'Delete song').count()).toBe(1);
    await page.context().close();
  });

  it.each([
    ['everything installed', { demucs: true, spleeter: true, btc_chord: true }, ['Demucs', 'BTC'],
      { scope: 'analysis', backend: null, chordBackend: 'btc' }, { scope: 'stems', backend: 'demucs', chordBackend: 'btc' }],
    ['only Demucs', { demucs: true, spleeter: false, btc_chord: false }, [],
      { scope: 'analysis', backend: null, chordBackend: 'crema' }, { scope: 'stems', backend: 'demucs', chordBackend: 'crema' }],
    ['no separation', { demucs: false, spleeter: false, btc_chord: true }, [],
      { scope: 'analysis', backend: null, chordBackend: 'crema' }, null],
  ])('reprocesses with %s', async (_, availability, choose, analysis, stems) => {
    const { page } = await open({ availability });
    await openMenu(page);
    for (const name of choose) await menu(page).getByRole('button', { name, exact: true }).click();
    await item(page, 'Reprocess analysis').click();
    await menu(page).waitFor({ state: 'detached' });
    await openMenu(page);
    if (stems) {
      await item(page, 'Reprocess stems').click();
      await menu(page).getByText('Rerun separation? This takes ~30s+.').waitFor();
      await menu(page).getByRole('button', { name: 'Reprocess stems' }).click();
      await menu(page).waitFor({ state: 'detached' });
    } else {
      expect(await item(page, 'Reprocess stems').isDisabled()).toBe(true);
    }
    expect(await callsOf(page, 'reprocess_song')).toEqual([{ songId: 1, ...analysis }, ...(stems ? [{ songId: 1, ...stems }] : [])]);
    expect(await callsOf(page, 'get_backend_availability')).toHaveLength(1);
    await page.context().close();
  });

  describe('on a song with chord edits', () => {
    const EDITS = 'Reprocessing replaces your chord edits with newly detected chords.';
    const detected = (root: string) => [
      { start_sec: 0, end_sec: 4, root, quality: 'm', confidence: null },
      { start_sec: 4, end_sec: 8, root: 'E', quality: '7', confidence: null },
    ];
    const song = (shown: string, kept: string | null) => ({
      title: 'Fixture Song',
      analysis: { chords: detected(shown) },
      ...(kept ? { originalChords: detected(kept) } : {}),
    });

    it('asks before a reprocess of the analysis throws them away', async () => {
      const { page } = await open({ songs: [song('D', 'A')] }, { width: 900, height: 600 });
      await openMenu(page);
      await item(page, 'Reprocess analysis').click();
      await menu(page).getByText(EDITS).waitFor();
      await screenshot(page, 'song-menu-edits-900x600');
      expect(await callsOf(page, 'reprocess_song')).toEqual([]);
      await menu(page).getByRole('button', { name: 'Cancel' }).click();
      await item(page, 'Reprocess analysis').click();
      await menu(page).getByRole('button', { name: 'Reprocess', exact: true }).click();
      await menu(page).waitFor({ state: 'detached' });
      expect(await callsOf(page, 'reprocess_song')).toEqual([{ songId: 1, scope: 'analysis', backend: null, chordBackend: 'crema' }]);
      await page.context().close();
    });

    it('asks after the separation question before a reprocess of the stems', async () => {
      const { page } = await open({ songs: [song('D', 'A')] });
      await openMenu(page);
      await item(page, 'Reprocess stems').click();
      await menu(page).getByRole('button', { name: 'Reprocess stems' }).click();
      await menu(page).getByText(EDITS).waitFor();
      expect(await callsOf(page, 'reprocess_song')).toEqual([]);
      await menu(page).getByRole('button', { name: 'Reprocess', exact: true }).click();
      await menu(page).waitFor({ state: 'detached' });
      expect(await callsOf(page, 'reprocess_song')).toEqual([{ songId: 1, scope: 'stems', backend: 'spleeter', chordBackend: 'crema' }]);
      await page.context().close();
    });

    it.each([
      ['the detected chords shown (restored)', song('A', 'A')],
      ['no detected chords kept', song('D', null)],
    ])('does not ask with %s', async (_, unedited) => {
      const { page } = await open({ songs: [unedited] });
      await openMenu(page);
      await item(page, 'Reprocess analysis').click();
      await menu(page).waitFor({ state: 'detached' });
      expect(await callsOf(page, 'reprocess_song')).toHaveLength(1);
      await page.context().close();
    });
  });

  it('stays open without a word when the program refuses a reprocess', async () => {
    const { page } = await open();
    await page.evaluate(() => window.__KIVO_MOCK__!.fail('reprocess_song', 'song has an active job; wait for it to finish'));
    await openMenu(page);
    await item(page, 'Reprocess analysis').click();
    await expect.poll(() => callsOf(page, 'reprocess_song')).toHaveLength(1);
    expect(await item(page, 'Reprocess analysis').isEnabled()).toBe(true);
    await page.context().close();
  });
});

describe('a reprocess job', () => {
  const progress = { job_id: 3, song_id: 1, scope: 'stems', stage: 'separating', engine: 'demucs', percent: 0.35 };

  it('shows its bar with a cancel that sends the job id, and locks the menu until it ends', async () => {
    const { page } = await open({}, { width: 900, height: 600 });
    await emit(page, 'reprocess://progress', { ...progress, message: 'Separating stems' });
    await bar(page).waitFor();
    expect(await barText(page)).toBe('Separating stems demucs ✕');
    await screenshot(page, 'reprocess-bar-900x600');
    await openMenu(page);
    const items = ['Rename song', 'Reprocess analysis', 'Reprocess stems', 'Delete song'];
    for (const name of items) expect(await item(page, name).isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'Song actions' }).click();
    await page.getByRole('button', { name: 'Cancel reprocess' }).click();
    expect(await callsOf(page, 'cancel_reprocess')).toEqual([{ jobId: 3 }]);
    expect(await page.getByRole('button', { name: 'Cancel reprocess' }).isDisabled()).toBe(true);
    // The page's clock holds the cancellation's message until the test lets its time pass.
    await stopClock(page);
    await emit(page, 'reprocess://cancelled', { job_id: 3, song_id: 1 });
    await barLabel(page).getByText('Reprocess cancelled').waitFor();
    expect(await page.getByRole('button', { name: 'Cancel reprocess' }).count()).toBe(0);
    await openMenu(page);
    for (const name of items) expect(await item(page, name).isDisabled()).toBe(true);
    await page.clock.runFor(JOB_CLEAR_MS);
    await bar(page).waitFor({ state: 'detached' });
    for (const name of items) expect(await item(page, name).isEnabled()).toBe(true);
    await page.context().close();
  });

  it('names the engine once, although the message names it too', async () => {
    const { page } = await open({}, { width: 900, height: 600 });
    const detecting = { ...progress, scope: 'analysis', stage: 'beats', engine: 'beat_this+crema', percent: 0.5 };
    await emit(page, 'reprocess://progress', { ...detecting, message: 'Detecting beats · beat_this+crema' });
    await bar(page).waitFor();
    expect(await barText(page)).toBe('Detecting beats beat_this+crema ✕');
    await screenshot(page, 'reprocess-bar-engine-900x600');
    await emit(page, 'reprocess://progress', { ...detecting, stage: 'key', engine: 'refinement', message: 'Detecting key' });
    await barLabel(page).getByText('Detecting key').waitFor();
    expect(await barText(page)).toBe('Detecting key refinement ✕');
    await page.context().close();
  });

  it('on a failure shows the message as text and loads the list again', async () => {
    const { page, errors } = await open();
    await emit(page, 'reprocess://progress', { ...progress, message: 'Separating' });
    await bar(page).waitFor();
    const before = (await callsOf(page, 'list_songs')).length;
    const message = 'demucs: <b>model</b> <img src=x onerror="window.__pwned=1"> missing';
    await page.evaluate(() => (window.__KIVO_MOCK__!.library.songs[0].status = 'error'));
    await stopClock(page);
    await emit(page, 'reprocess://error', { job_id: 3, song_id: 1, message });
    await barLabel(page).getByText('missing').waitFor();
    expect(await barText(page)).toBe(message);
    await expect.poll(async () => (await callsOf(page, 'list_songs')).length).toBe(before + 1);
    await page.locator('.sidebar .chip', { hasText: 'Failed' }).waitFor();
    expect(await page.evaluate(() => document.querySelectorAll('img, b').length + ((window as { __pwned?: number }).__pwned ?? 0))).toBe(0);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('when done loads the list and the analysis again', async () => {
    const { page } = await open();
    await emit(page, 'reprocess://progress', { ...progress, message: 'Separating' });
    await page.evaluate(() => (window.__KIVO_MOCK__!.library.songs[0].analysis!.bpm = 96));
    await emit(page, 'reprocess://done', { job_id: 3, song_id: 1 });
    await page.locator('[data-testid=song-bpm]', { hasText: '96' }).waitFor();
    await page.locator('.sidebar .meta', { hasText: '96' }).waitFor();
    await bar(page).waitFor({ state: 'detached' });
    await page.context().close();
  });
});
