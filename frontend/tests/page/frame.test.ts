// The page frame in Chromium on the mock shell: regions, start-up, stored settings, the
// empty library, outside text shown as text, and pictures at both window sizes.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, pageSetup, screenshot } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

/** Page setup: the mock library's songs and local storage, before the page's own script runs. */
const setup = (songs?: object[], stored: Record<string, string> = {}) => pageSetup(songs ? { songs } : {}, stored);

const text = (page: Page, testId: string) => page.locator(`[data-testid=${testId}]`).textContent();
const commands = (page: Page) => page.evaluate(() => window.__KIVO_MOCK__!.calls.map((call) => call.cmd));

describe('an empty library', () => {
  it.each([
    [1100, 750],
    [900, 600],
  ])('shows dashes and the empty chord view at %i × %i', async (width, height) => {
    const { page, errors } = await openPage(browser, { width, height, setup: setup([]) });
    await page.getByText('No songs yet — drag files here').waitFor();
    expect(await text(page, 'song-title')).toBe('—');
    expect(await text(page, 'song-key')).toBe('—');
    expect(await text(page, 'song-bpm')).toBe('—');
    expect(await text(page, 'chord-view-empty')).toBe('Load a song to see chords');
    expect(await commands(page)).not.toContain('get_song_analysis');
    await screenshot(page, `page-empty-${width}x${height}`);
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('the fixture library', () => {
  it.each([
    [1100, 750],
    [900, 600],
  ])('selects the first song and shows its key and tempo at %i × %i', async (width, height) => {
    const songs = [{ title: 'Fixture Song' }, { title: 'A second song with a rather long title that has to be cut' }];
    const { page, errors } = await openPage(browser, { width, height, setup: setup(songs) });
    await page.locator('[data-testid=song-title]', { hasText: 'Fixture Song' }).waitFor();
    expect(await text(page, 'song-key')).toBe('A Minor');
    expect(await page.getByText('Harmonic Minor · 73%').count()).toBe(1);
    expect(await text(page, 'song-bpm')).toBe('120');
    expect(await page.locator('[data-testid=chord-view-empty]').count()).toBe(0);
    await screenshot(page, `page-song-${width}x${height}`);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it.each([
    [900, 600, 'timeline'],
    [1440, 900, 'timeline'],
    [900, 600, 'grid'],
    [1440, 900, 'grid'],
  ])('at %i × %i keeps the floating buttons off every control of the %s view', async (width, height, view) => {
    const { page } = await openPage(browser, { width, height, setup: setup([{ title: 'Fixture Song' }], { 'kivo.viewMode': view }) });
    await page.locator('[data-testid=song-title]', { hasText: 'Fixture Song' }).waitFor();
    const overlaps = await page.evaluate(() => {
      const floating = [...document.querySelectorAll('.buttons button')].map((b) => b.getBoundingClientRect());
      const controls = [...document.querySelectorAll('main button, main input, main select, main [role=tab], main canvas')];
      return controls.flatMap((control) => {
        const r = control.getBoundingClientRect();
        const hit = floating.some((f) => f.left < r.right && r.left < f.right && f.top < r.bottom && r.top < f.bottom);
        return hit ? [control.getAttribute('aria-label') ?? control.textContent?.trim() ?? control.tagName] : [];
      });
    });
    expect(overlaps).toEqual([]);
    await screenshot(page, `page-floating-buttons-${view}-${width}x${height}`);
    await page.context().close();
  });

  it("starts in order: the library, the installed back ends, then the first song's analysis and stems; never update_chord", async () => {
    const { page } = await openPage(browser, { setup: setup() });
    await page.locator('[data-testid=song-title]', { hasText: 'Fixture Song' }).waitFor();
    await page.getByRole('tab', { name: 'Grid' }).click();
    await page.getByRole('button', { name: 'Simplify' }).click();
    await page.getByRole('button', { name: 'Edit chords' }).click();
    await page.getByRole('tab', { name: 'Timeline' }).click();
    const sent = await commands(page);
    expect(sent.filter((cmd) => !cmd.includes(':'))).toEqual([
      'list_songs',
      'get_backend_availability',
      'get_song_analysis',
      'get_stem_urls',
    ]);
    expect(sent).not.toContain('update_chord');
    await page.context().close();
  });
});

describe('the theme', () => {
  it('draws with the fonts shipped in the page and fetches nothing from elsewhere', async () => {
    const requests: string[] = [];
    const { page } = await openPage(browser, { setup: setup() });
    page.on('request', (request) => requests.push(request.url()));
    await page.reload();
    await page.locator('[data-testid=song-title]', { hasText: 'Fixture Song' }).waitFor();
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((face) => face.status === 'loaded').map((face) => face.family.replace(/"/g, ''));
    });
    expect(new Set(loaded)).toEqual(new Set(['Inter Variable', 'JetBrains Mono']));
    const origin = new URL(page.url()).origin;
    expect(requests.filter((url) => new URL(url).origin !== origin)).toEqual([]);
    await page.context().close();
  });
});

describe('the window', () => {
  it('loads the library again when it hears that the library changed', async () => {
    const { page } = await openPage(browser, { setup: setup() });
    await page.locator('.sidebar .title', { hasText: 'Fixture Song' }).waitFor();
    await page.evaluate(() => {
      window.__KIVO_MOCK__!.library.songs[0].title = 'Renamed elsewhere';
      window.dispatchEvent(new Event('kivo:library-changed'));
    });
    await page.locator('.sidebar .title', { hasText: 'Renamed elsewhere' }).waitFor();
    await page.context().close();
  });

  it('suppresses the web view context menu everywhere', async () => {
    const { page } = await openPage(browser, { setup: setup() });
    const prevented = await page.evaluate(() =>
      ['.content', '.sidebar', '.title-bar'].map((selector) => {
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
        document.querySelector(selector)!.dispatchEvent(event);
        return event.defaultPrevented;
      }),
    );
    expect(prevented).toEqual([true, true, true]);
    await page.context().close();
  });

  it('shows a hostile song title as text and runs nothing', async () => {
    const title = '<img src=x onerror="window.__pwned = 1"><b>bold</b>';
    const { page, errors } = await openPage(browser, { setup: setup([{ title }]) });
    await page.locator('[data-testid=song-title]', { hasText: 'onerror' }).waitFor();
    expect(await text(page, 'song-title')).toBe(title);
    expect(await page.locator('.sidebar .title').textContent()).toBe(title);
    const injected = await page.evaluate(() => ({
      images: document.querySelectorAll('img').length,
      bold: document.querySelectorAll('b').length,
      pwned: (window as { __pwned?: number }).__pwned ?? null,
    }));
    expect(injected).toEqual({ images: 0, bold: 0, pwned: null });
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('stored view settings', () => {
  it.each([
    ['grid', '1', 'Chord Grid', 'grid', '1'],
    ['list', 'yes', 'Chord timeline', 'timeline', '0'],
  ])('view %s and simplify %s open the %s and are written back', async (mode, simplify, region, storedMode, storedSimplify) => {
    const { page } = await openPage(browser, {
      setup: setup(undefined, { 'kivo.viewMode': mode, 'kivo.simplify': simplify }),
    });
    await page.getByRole('region', { name: region, exact: true }).or(page.getByText(region, { exact: true })).first().waitFor();
    const stored = await page.evaluate(() => [localStorage.getItem('kivo.viewMode'), localStorage.getItem('kivo.simplify')]);
    expect(stored).toEqual([storedMode, storedSimplify]);
    await page.context().close();
  });

  it('switching the view is remembered', async () => {
    const { page } = await openPage(browser, { setup: setup() });
    await page.getByRole('tab', { name: 'Grid' }).click();
    await page.getByText('Chord Grid', { exact: true }).waitFor();
    expect(await page.evaluate(() => localStorage.getItem('kivo.viewMode'))).toBe('grid');
    await screenshot(page, 'page-grid-1100x750');
    await page.context().close();
  });
});
