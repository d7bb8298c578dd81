// The library sidebar in Chromium on the mock shell: chips, search, selection, renaming in
// place, and the rail.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { callsOf, emit, launchBrowser, openPage, pageSetup, screenshot } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

const sidebar = (page: Page) => page.getByRole('complementary', { name: 'Library' });
const row = (page: Page, title: string) => sidebar(page).getByRole('button', { name: title });
const titles = (page: Page) => sidebar(page).locator('.title').allTextContents();

async function open(songs: object[], size: { width?: number; height?: number } = {}) {
  const opened = await openPage(browser, { ...size, setup: pageSetup({ songs }) });
  await opened.page.locator('[data-testid=song-title]', { hasText: (songs[0] as { title: string }).title }).waitFor();
  return opened;
}

describe('the list', () => {
  it('shows every state of a song as a chip, a running reprocess before the status', async () => {
    const { page, errors } = await open(
      [
        { title: 'Harbour Lights' },
        { title: 'Night Train (live)', status: 'importing' },
        { title: 'Blue in Green', status: 'separating' },
        { title: 'Misirlou', status: 'analyzing' },
        { title: 'Broken Download', status: 'error' },
        { title: 'Hijaz Taksim', status: 'error' },
        { title: 'Old Friend', status: 'queued' },
        { title: 'Zeibekiko' },
      ],
      { width: 900, height: 600 },
    );
    const progress = { stage: 'chords', engine: 'btc', percent: 0.4, message: 'Recognising chords' };
    await emit(page, 'reprocess://progress', { job_id: 1, song_id: 6, scope: 'stems', ...progress });
    await emit(page, 'reprocess://progress', { job_id: 2, song_id: 8, scope: 'analysis', ...progress });
    await row(page, 'Night Train (live)').click();
    const chips = await sidebar(page)
      .locator('.row')
      .evaluateAll((rows) => rows.map((r) => [r.querySelector('.title')!.textContent, r.querySelector('.chip')?.textContent?.trim() ?? null]));
    expect(Object.fromEntries(chips)).toEqual({
      'Harbour Lights': null,
      'Night Train (live)': 'Importing',
      'Blue in Green': 'Separating',
      Misirlou: 'Analyzing',
      'Broken Download': 'Failed',
      'Hijaz Taksim': 'Reprocessing',
      'Old Friend': 'queued',
      Zeibekiko: 'Reanalyzing',
    });
    expect(await sidebar(page).locator('.chip.reprocessing').first().getAttribute('title')).toBe('Recognising chords');
    await screenshot(page, 'sidebar-chips-900x600');
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('filters by the trimmed query, case-blind, and says when nothing matches', async () => {
    const { page } = await open([{ title: 'My ABC Song' }, { title: 'Hijaz Night' }, { title: 'abc again' }]);
    const search = page.getByRole('textbox', { name: 'Search songs' });
    await search.fill('  abc ');
    expect(await titles(page)).toEqual(['My ABC Song', 'abc again']);
    await search.fill('   ');
    expect(await titles(page)).toHaveLength(3);
    expect(await page.getByRole('button', { name: 'Clear search' }).count()).toBe(1);
    await search.fill(' Zorba ');
    expect(await sidebar(page).locator('.placeholder').textContent()).toBe('No matches for “Zorba”');
    await page.getByRole('button', { name: 'Clear search' }).click();
    expect(await titles(page)).toHaveLength(3);
    expect(await search.inputValue()).toBe('');
    await page.context().close();
  });

  it('selects by click and by Enter on a focused row', async () => {
    const { page } = await open([{ title: 'First' }, { title: 'Second' }, { title: 'Third' }]);
    await row(page, 'Second').click();
    await page.locator('[data-testid=song-title]', { hasText: 'Second' }).waitFor();
    await row(page, 'Third').focus();
    await page.keyboard.press('Enter');
    await page.locator('[data-testid=song-title]', { hasText: 'Third' }).waitFor();
    expect(await row(page, 'Third').getAttribute('aria-current')).toBe('true');
    await page.context().close();
  });

  it('collapses to the rail and comes back with its search', async () => {
    const { page } = await open([{ title: 'First' }, { title: 'Second' }]);
    await page.getByRole('textbox', { name: 'Search songs' }).fill('sec');
    await page.getByRole('button', { name: 'Collapse library' }).click();
    const rail = page.getByRole('button', { name: 'Expand library' });
    expect(await rail.boundingBox()).toMatchObject({ width: 24 });
    await rail.click();
    expect(await titles(page)).toEqual(['Second']);
    await page.context().close();
  });
});

describe('renaming in place', () => {
  const input = (page: Page) => sidebar(page).getByRole('textbox', { name: 'Song title' });

  it('starts on a double click with the whole title selected, trims, and shows the new title', async () => {
    const { page } = await open([{ title: 'Fixture Song' }, { title: 'Other' }]);
    await row(page, 'Other').dblclick();
    expect(await input(page).evaluate((el: HTMLInputElement) => el.value.slice(el.selectionStart!, el.selectionEnd!))).toBe('Other');
    await input(page).fill('   Sunday Morning  ');
    await input(page).press('Enter');
    await sidebar(page).locator('.title', { hasText: 'Sunday Morning' }).waitFor();
    expect(await callsOf(page, 'rename_song')).toEqual([{ songId: 2, newTitle: 'Sunday Morning' }]);
    expect(await input(page).count()).toBe(0);
    await page.context().close();
  });

  it.each([
    ['refuses a blank title itself', null, '   ', 'Title must not be empty', 0],
    ["shows the program's refusal", 'library db: database is locked', 'Anything', 'library db: database is locked', 1],
  ])('%s and keeps the input open', async (_, refusal, draft, shown, sent) => {
    const { page } = await open([{ title: 'Fixture Song' }]);
    if (refusal) await page.evaluate((text) => window.__KIVO_MOCK__!.fail('rename_song', text), refusal);
    await row(page, 'Fixture Song').dblclick();
    await input(page).fill(draft);
    await input(page).press('Enter');
    await sidebar(page).locator('.rename-error', { hasText: shown }).waitFor();
    if (!refusal) await screenshot(page, 'sidebar-rename-refused');
    expect(await callsOf(page, 'rename_song')).toHaveLength(sent);
    expect(await input(page).inputValue()).toBe(draft);
    expect(await titles(page)).toEqual([]);
    await input(page).press('Escape');
    expect(await titles(page)).toEqual(['Fixture Song']);
    expect(await callsOf(page, 'rename_song')).toHaveLength(sent);
    await page.context().close();
  });

  it('sends a title equal to the old one, and commits when the input loses focus', async () => {
    const { page } = await open([{ title: 'Fixture Song' }]);
    await row(page, 'Fixture Song').dblclick();
    await page.getByRole('textbox', { name: 'Search songs' }).click();
    await expect.poll(() => callsOf(page, 'rename_song')).toEqual([{ songId: 1, newTitle: 'Fixture Song' }]);
    await page.context().close();
  });

  it('shows the new title in the song bar as soon as the program took it', async () => {
    const { page } = await open([{ title: 'Fixture Song' }, { title: 'Other' }]);
    await page.locator('body').click({ position: { x: 600, y: 300 } });
    await page.keyboard.press('F2');
    await input(page).fill('Kalamatianos');
    await input(page).press('Enter');
    await sidebar(page).locator('.title', { hasText: 'Kalamatianos' }).waitFor();
    expect(await page.locator('[data-testid=song-title]').textContent()).toBe('Kalamatianos');
    await page.context().close();
  });

  it('starts with F2 on the selected song, but not while typing in the search', async () => {
    const { page } = await open([{ title: 'Fixture Song' }, { title: 'Other' }]);
    const search = page.getByRole('textbox', { name: 'Search songs' });
    await search.fill('oth');
    await search.press('F2');
    expect(await input(page).count()).toBe(0);
    await page.locator('body').click({ position: { x: 600, y: 300 } });
    await page.keyboard.press('F2');
    // The search hid the selected song: it is cleared so that the input shows.
    expect(await input(page).inputValue()).toBe('Fixture Song');
    expect(await search.inputValue()).toBe('');
    await input(page).press('Escape');
    expect(await callsOf(page, 'rename_song')).toEqual([]);
    await page.context().close();
  });
});

describe('a long library', () => {
  const COUNT = 10000;
  const songTitle = (i: number) => `Song ${String(i).padStart(5, '0')}`;
  const list = (page: Page) => sidebar(page).locator('.list');
  const rowsInPage = (page: Page) => sidebar(page).locator('.row').count();

  async function openLong() {
    const songs = Array.from({ length: COUNT }, (_, i) => ({ title: songTitle(i + 1), analysis: null, stems: false }));
    return open(songs);
  }

  it('keeps only the rows near the view in the page, and scrolls through all of them', async () => {
    const { page, errors } = await openLong();
    expect(await rowsInPage(page)).toBeLessThan(60);
    expect((await titles(page))[0]).toBe(songTitle(1));
    const heights = await list(page).evaluate((element) => ({ scroll: element.scrollHeight, row: element.querySelector('.row')!.getBoundingClientRect().height }));
    expect(heights.scroll).toBeGreaterThan(COUNT * heights.row);
    await list(page).evaluate((element) => (element.scrollTop = element.scrollHeight / 2));
    await expect.poll(() => titles(page)).toContain(songTitle(COUNT / 2));
    await list(page).evaluate((element) => (element.scrollTop = element.scrollHeight));
    await row(page, songTitle(COUNT)).click();
    await page.locator('[data-testid=song-title]', { hasText: songTitle(COUNT) }).waitFor();
    expect(await row(page, songTitle(COUNT)).isVisible()).toBe(true);
    expect(await rowsInPage(page)).toBeLessThan(60);
    expect(errors).toEqual([]);
    await screenshot(page, 'library-long-end');
    await page.context().close();
  });

  it('moves the keyboard focus from row to row past the rows first in the page', async () => {
    const { page } = await openLong();
    await row(page, songTitle(1)).focus();
    for (let i = 0; i < 40; i++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.locator('[data-testid=song-title]', { hasText: songTitle(41) }).waitFor();
    await page.context().close();
  });

  it('finds a song far down by search, and renames the selected song with F2 from anywhere in the list', async () => {
    const { page } = await openLong();
    const search = page.getByRole('textbox', { name: 'Search songs' });
    await search.fill(songTitle(9876));
    expect(await titles(page)).toEqual([songTitle(9876)]);
    await row(page, songTitle(9876)).click();
    await search.fill('');
    await list(page).evaluate((element) => (element.scrollTop = 0));
    await page.locator('body').click({ position: { x: 600, y: 300 } });
    await page.keyboard.press('F2');
    const input = sidebar(page).getByRole('textbox', { name: 'Song title' });
    expect(await input.inputValue()).toBe(songTitle(9876));
    expect(await input.isVisible()).toBe(true);
    // Scrolling away keeps the input, and with it the title being typed.
    await input.fill('Renamed');
    await list(page).evaluate((element) => (element.scrollTop = 0));
    await input.press('Enter');
    await expect.poll(() => callsOf(page, 'rename_song')).toEqual([{ songId: 9876, newTitle: 'Renamed' }]);
    await page.context().close();
  });
});
