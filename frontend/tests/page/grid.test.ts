// The chord grid in Chromium on the mock shell: the current beat follows the playhead by
// scrolling the grid alone, a click seeks, and the labels follow simplify and transposition.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, pageSetup, screenshot } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

// Two minutes at 120 BPM: 240 beats, 60 bars, 15 rows; a chord every two beats, a rest now and then.
const progression: [string, string][] = [
  ['A', 'm'], ['F', 'maj7'], ['C', ''], ['G', ''], ['D', 'm7'], ['E', '7'], ['A', 'm'], ['A#', ''],
  ['F', ''], ['G', 'sus4'], ['E', '7'], ['N', ''],
];
const song = {
  title: 'Long Song',
  analysis: {
    duration_sec: 120,
    beat_times: Array.from({ length: 240 }, (_, i) => i * 0.5),
    chords: Array.from({ length: 120 }, (_, i) => {
      const [root, quality] = progression[i % progression.length];
      return { start_sec: i, end_sec: i + 1, root, quality, confidence: null };
    }),
  },
};

const cell = (page: Page, beat: number, time: number) =>
  page.getByRole('button', { name: `Seek to beat ${beat} (${time.toFixed(1)}s)`, exact: true });
const currentCell = (page: Page) => page.locator('.cell.current');
const setPosition = (page: Page, positionSec: number) =>
  page.evaluate((t) => window.__KIVO_PAGE__!.transport.update((state) => ({ ...state, positionSec: t })), positionSec);
/** How far the grid, the content column, the main row and the document are scrolled. */
const scrolled = (page: Page) =>
  page.evaluate(() =>
    ['.rows', '.content', '.main', 'html'].map((selector) => Math.round(document.querySelector(selector)!.scrollTop)),
  );
/** Whether the grid's row `index` lies wholly inside the grid's view (waits for a smooth scroll to settle). */
const rowShown = (page: Page, index: number) =>
  page.waitForFunction((i) => {
    const view = document.querySelector('.rows')!.getBoundingClientRect();
    const row = document.querySelectorAll('.rows .row')[i].getBoundingClientRect();
    return row.top >= view.top - 0.5 && row.bottom <= view.bottom + 0.5;
  }, index);

async function open(size: { width: number; height: number }) {
  const opened = await openPage(browser, { ...size, setup: pageSetup({ songs: [song] }, { 'kivo.viewMode': 'grid' }) });
  await opened.page.locator('.rows').waitFor();
  // Once the stems have loaded, so the transport's reset on loading cannot move the playhead back.
  await expect.poll(() => opened.page.getByTitle('Play / Pause').isEnabled()).toBe(true);
  return opened;
}

describe('the chord grid', () => {
  it('scrolls itself, never the page, to show the row the playhead enters', async () => {
    const { page, errors } = await open({ width: 900, height: 600 });
    expect(await page.getByText('15 rows · 4 bars × 4 beats').count()).toBe(1);
    await setPosition(page, 41.2);
    await rowShown(page, 5);
    expect(await currentCell(page).getAttribute('aria-label')).toBe('Seek to beat 83 (41.0s)');
    expect(await page.locator('.bar.current .cell').first().getAttribute('aria-label')).toBe('Seek to beat 81 (40.0s)');
    const [grid, ...page_] = await scrolled(page);
    expect(grid).toBeGreaterThan(0);
    expect(page_).toEqual([0, 0, 0]);
    await screenshot(page, 'grid-current-900x600');
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('leaves a grid the user scrolled away alone until the playhead enters another row', async () => {
    const { page } = await open({ width: 1100, height: 750 });
    await setPosition(page, 40);
    await rowShown(page, 5);
    await page.evaluate(() => document.querySelector('.rows')!.scrollTo({ top: 0 }));
    await setPosition(page, 47.5);
    expect(await currentCell(page).getAttribute('aria-label')).toBe('Seek to beat 96 (47.5s)');
    expect((await scrolled(page))[0]).toBe(0);
    await setPosition(page, 48);
    await rowShown(page, 6);
    await page.context().close();
  });

  it('shows the current row again when the analysis is loaded anew', async () => {
    const { page } = await open({ width: 900, height: 600 });
    await setPosition(page, 80);
    await rowShown(page, 10);
    await page.evaluate(() => window.__KIVO_MOCK__!.emit('reprocess://done', { job_id: 1, song_id: 1 }));
    await expect.poll(() => page.evaluate(() => window.__KIVO_MOCK__!.callsOf('get_song_analysis').length)).toBe(2);
    await rowShown(page, 10);
    await page.context().close();
  });

  it('seeks to the beat of a clicked cell and marks it', async () => {
    const { page } = await open({ width: 1100, height: 750 });
    expect(await currentCell(page).getAttribute('aria-label')).toBe('Seek to beat 1 (0.0s)');
    const transport = () =>
      page.evaluate(() => new Promise<{ positionSec: number }>((resolve) => window.__KIVO_PAGE__!.transport.subscribe(resolve)()));
    await cell(page, 7, 3).click();
    expect((await transport()).positionSec).toBe(3);
    expect(await currentCell(page).getAttribute('aria-label')).toBe('Seek to beat 7 (3.0s)');
    expect(await cell(page, 7, 3).getAttribute('title')).toBe('Beat 7 @ 3.00s');
    await page.context().close();
  });

  it('shows chords simplified and transposed as the user hears them', async () => {
    const { page } = await open({ width: 1100, height: 750 });
    const firstLabels = () => page.locator('.rows .cell').allTextContents();
    expect((await firstLabels()).slice(0, 8)).toEqual(['Am', '·', 'Fmaj7', '·', 'C', '·', 'G', '·']);
    await page.getByRole('button', { name: 'Simplify' }).click();
    expect((await firstLabels()).slice(0, 4)).toEqual(['Am', '·', 'F', '·']);
    await page.evaluate(() => window.__KIVO_PAGE__!.controls.update((state) => ({ ...state, pitchSemitones: -1 })));
    expect((await firstLabels()).slice(0, 8)).toEqual(['Abm', '·', 'E', '·', 'B', '·', 'Gb', '·']);
    expect((await firstLabels()).slice(22, 24)).toEqual(['—', '·']);
    await page.context().close();
  });

  // 70 beats: 18 bars, the last of two cells, in 5 rows, the last of two bars; long names.
  const longNames: [string, string][] = [
    ['D#', 'dim'], ['F#', 'm7b5'], ['C#', 'maj7'], ['G#', 'aug'], ['Eb', 'sus4'], ['Bb', 'dim7'], ['A', 'm'],
  ];
  const shortSong = {
    title: 'Short Song',
    analysis: {
      duration_sec: 35,
      beat_times: Array.from({ length: 70 }, (_, i) => i * 0.5),
      chords: Array.from({ length: 35 }, (_, i) => {
        const [root, quality] = longNames[i % longNames.length];
        return { start_sec: i, end_sec: i + 1, root, quality, confidence: null };
      }),
    },
  };

  it.each([
    [900, 600],
    [1100, 750],
    [1440, 900],
  ])('at %i × %i lines the last row up with the beat columns and shows long names whole', async (width, height) => {
    const { page } = await openPage(browser, { width, height, setup: pageSetup({ songs: [shortSong] }, { 'kivo.viewMode': 'grid' }) });
    await page.locator('.rows').waitFor();
    expect(await page.getByText('5 rows · 4 bars × 4 beats').count()).toBe(1);
    const lefts = await page.locator('.rows .row').evaluateAll((rows) =>
      rows.map((row) => [...row.querySelectorAll('.cell')].map((cell) => Math.round(cell.getBoundingClientRect().left))),
    );
    expect(lefts.map((row) => row.length)).toEqual([16, 16, 16, 16, 6]);
    expect(lefts[4]).toEqual(lefts[3].slice(0, 6));
    const cut = await page.locator('.rows .cell.start').evaluateAll((cells) =>
      cells.filter((cell) => cell.scrollWidth > cell.clientWidth).map((cell) => cell.textContent),
    );
    expect(cut).toEqual([]);
    expect(await page.locator('.rows .cell.start').first().textContent()).toBe('D#dim');
    await page.locator('.rows').evaluate((rows) => rows.scrollTo({ top: rows.scrollHeight }));
    await screenshot(page, `grid-long-names-${width}x${height}`);
    await page.context().close();
  });
});
