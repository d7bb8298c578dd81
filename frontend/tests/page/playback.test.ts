// Playback in Chromium on the mock shell with the generated FLAC stems: the dock and the
// controls drive the real engine and worklet; a failed load leaves nothing to play; a quick
// change of song loads only the last one.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshot } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

/**
 * The mock library, and a count of the streams the page read to their end (window.__decodes:
 * each stem decoded is one), set before the page's own script runs.
 */
function setup(songs: object[]): string {
  return `window.__KIVO_MOCK_SETUP__ = ${JSON.stringify({ songs })};
    window.__decodes = 0;
    for (const reader of [ReadableStreamDefaultReader, ReadableStreamBYOBReader]) {
      const read = reader.prototype.read;
      reader.prototype.read = async function (...args) {
        const result = await read.apply(this, args);
        if (result.done) window.__decodes += 1;
        return result;
      };
    }`;
}

declare global {
  interface Window {
    __decodes: number;
    __releaseStemUrls: () => void;
  }
}

const playButton = (page: Page) => page.getByTitle('Play / Pause');
const testId = (page: Page, id: string) => page.locator(`[data-testid=${id}]`);
const selectSong = (page: Page, title: string) => page.locator('.sidebar .row', { hasText: title }).click();
/** Resolves after the page has drawn two more frames. */
const nextFrames = (page: Page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

describe('the transport dock', () => {
  it('plays the selected song and pauses it', async () => {
    const { page, errors } = await openPage(browser, { setup: setup([{ title: 'Fixture Song' }]) });
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    expect(await testId(page, 'duration').textContent()).toBe('0:08');
    await playButton(page).click();
    await page.getByRole('button', { name: 'Pause' }).waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid=position]')?.textContent === '0:01');
    await playButton(page).click();
    await page.getByRole('button', { name: 'Play' }).waitFor();
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('shows a failed stem load, disables Play, and Space plays nothing, not even the song before', async () => {
    const songs = [{ title: 'Fixture Song' }, { title: 'Stemless', stems: false }];
    const { page, errors } = await openPage(browser, { width: 900, height: 600, setup: setup(songs) });
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    await selectSong(page, 'Stemless');
    await testId(page, 'transport-error').waitFor();
    expect(await testId(page, 'transport-error').textContent()).toContain(
      'vocals stem missing: /home/kivo/Kivo/cache/',
    );
    expect(await playButton(page).isDisabled()).toBe(true);
    expect(await testId(page, 'duration').textContent()).toBe('0:00');
    await page.keyboard.press('Space');
    await playButton(page).click({ force: true });
    await nextFrames(page);
    expect(await page.getByRole('button', { name: 'Play' }).count()).toBe(1);
    expect(await testId(page, 'position').textContent()).toBe('0:00');
    await screenshot(page, 'playback-stem-error-900x600');
    expect(errors).toEqual([]);
    await page.context().close();
  });
});

describe('a song that cannot play', () => {
  it.each([
    ['a failed song: why it failed, not a cache path', { status: 'error', errorMessage: 'interrupted (app exited during processing)' },
      'Failed: interrupted (app exited during processing)'],
    ['a song being imported: that it is not ready yet', { status: 'separating' }, 'Separating… it plays once it is ready'],
    ['a failed song without a message: the stems error', { status: 'error' }, 'Stems unavailable: vocals stem missing: /home/kivo/Kivo/cache/'],
  ])('shows %s', async (_, seed, shown) => {
    const songs = [{ title: 'Unplayable', stems: false, analysis: null, ...seed }];
    const { page } = await openPage(browser, { width: 900, height: 600, setup: setup(songs) });
    await testId(page, 'transport-error').waitFor();
    await expect.poll(() => testId(page, 'transport-error').textContent()).toContain(shown);
    expect(await playButton(page).isDisabled()).toBe(true);
    await screenshot(page, `playback-unplayable-${seed.status}${'errorMessage' in seed ? '-with-reason' : ''}-900x600`);
    await page.context().close();
  });

  it("names a failed song's reason on its chip", async () => {
    const songs = [{ title: 'Fixture Song' }, { title: 'Broken', status: 'error', errorMessage: 'analysis: model missing' }];
    const { page } = await openPage(browser, { setup: setup(songs) });
    await page.locator('.sidebar .chip.failed').waitFor();
    expect(await page.locator('.sidebar .chip.failed').getAttribute('title')).toBe('analysis: model missing');
    await page.context().close();
  });
});

describe('a song whose stems come back', () => {
  it('plays as soon as a reprocess of its stems is done, without selecting it again', async () => {
    const songs = [{ title: 'Stemless', stems: false }, { title: 'Fixture Song' }];
    const { page } = await openPage(browser, { width: 900, height: 600, setup: setup(songs) });
    await testId(page, 'transport-error').waitFor();
    await page.evaluate(() => (window.__KIVO_MOCK__!.library.songs[0].stems = true));
    const progress = { job_id: 2, song_id: 1, scope: 'stems', stage: 'done', engine: null, percent: 1, message: 'Reprocess complete' };
    await page.evaluate((p) => window.__KIVO_MOCK__!.emit('reprocess://progress', p), progress);
    await page.evaluate(() => window.__KIVO_MOCK__!.emit('reprocess://done', { job_id: 2, song_id: 1 }));
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    expect(await testId(page, 'transport-error').count()).toBe(0);
    expect(await testId(page, 'duration').textContent()).toBe('0:08');
    await page.context().close();
  });
});

describe('the seek bar', () => {
  /** The song time the transport holds. */
  const position = (page: Page) =>
    page.evaluate(() => new Promise<number>((resolve) => window.__KIVO_PAGE__!.transport.subscribe((s) => resolve(s.positionSec))()));

  it.each([
    [900, 600],
    [1440, 900],
  ])('takes clicks on the drawn bar and around it, and drags, at %i × %i', async (width, height) => {
    const { page } = await openPage(browser, { width, height, setup: setup([{ title: 'Fixture Song' }]) });
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    const track = (await page.locator('.dock .track').boundingBox())!;
    const middle = track.y + track.height / 2;
    // Across the drawn bar and a band of at least 16 px centred on it.
    for (const [fraction, dy] of [[0.25, 0], [0.5, -2.5], [0.75, 2.5], [0.3, -7.5], [0.6, 7.5]]) {
      await page.mouse.click(track.x + fraction * track.width, middle + dy);
      expect(Math.abs((await position(page)) - fraction * 8), `a click ${dy} px from the bar's middle`).toBeLessThan(0.25);
    }
    await page.mouse.move(track.x + 0.2 * track.width, middle);
    await page.mouse.down();
    await page.mouse.move(track.x + 0.5 * track.width, middle + 4, { steps: 4 });
    await page.mouse.move(track.x + 0.9 * track.width, middle - 4, { steps: 4 });
    await page.mouse.up();
    expect(Math.abs((await position(page)) - 0.9 * 8)).toBeLessThan(0.25);
    await page.context().close();
  });
});

describe('changing songs quickly', () => {
  it('fetches and decodes only the last song chosen', async () => {
    const songs = [{ title: 'First' }, { title: 'Second' }, { title: 'Third' }];
    const { page } = await openPage(browser, { setup: setup(songs) });
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    const decodedAtStart = await page.evaluate(() => window.__decodes);
    // From now on the back end answers get_stem_urls only when the test releases the replies.
    await page.evaluate(() => {
      const mock = window.__KIVO_MOCK__!;
      const held: (() => void)[] = [];
      mock.handle('get_stem_urls', ({ songId }) => {
        const song = mock.library.find(songId);
        const reply = {
          vocals: mock.library.stemPath(song, 'vocals'),
          instrumental: mock.library.stemPath(song, 'instrumental'),
          duration_sec: 8,
        };
        return new Promise((resolve) => held.push(() => resolve(reply)));
      });
      window.__releaseStemUrls = () => held.splice(0).forEach((release) => release());
    });
    const stemRequests: string[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/mock-assets/')) stemRequests.push(decodeURIComponent(request.url()));
    });
    await selectSong(page, 'Second');
    await selectSong(page, 'Third');
    await page.evaluate(() => window.__releaseStemUrls());
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    expect(stemRequests.map((url) => url.split('/').slice(-2).join('/'))).toEqual([
      `${'3'.padStart(64, '0')}/vocals.flac`,
      `${'3'.padStart(64, '0')}/instrumental.flac`,
    ]);
    expect(await page.evaluate(() => window.__decodes)).toBe(decodedAtStart + 2);
    await page.context().close();
  });
});

describe('the controls panel', () => {
  it('transposes, changes speed, metronome and count-in, and saves what belongs to the song', async () => {
    const { page, errors } = await openPage(browser, { setup: setup([{ title: 'Fixture Song' }]) });
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    expect(await testId(page, 'transposed-key').textContent()).toBe('A');
    expect(await testId(page, 'transposition').textContent()).toBe('original');
    await page.getByRole('button', { name: 'Transpose up' }).click();
    await page.getByRole('button', { name: 'Transpose up' }).click();
    expect(await testId(page, 'transposed-key').textContent()).toBe('B');
    expect(await testId(page, 'transposition').textContent()).toBe('+2');

    // The wheel: up over the speed raises it by 5 %, down over the pattern moves to the next.
    await page.getByRole('group', { name: 'Speed' }).hover();
    await page.mouse.wheel(0, -100);
    await expect.poll(() => testId(page, 'speed').textContent()).toBe('105%');
    await page.getByRole('combobox', { name: 'Tick pattern' }).hover();
    await page.mouse.wheel(0, 100);
    await expect.poll(() => page.getByRole('combobox', { name: 'Tick pattern' }).inputValue()).toBe('eighth');
    await page.getByRole('switch', { name: 'Metronome' }).focus();
    await page.keyboard.press('Enter');
    expect(await page.getByRole('switch', { name: 'Metronome' }).getAttribute('aria-checked')).toBe('true');
    await page.getByLabel('Count-in').check();

    const saved = await page.evaluate(() => ({
      pitch: window.__KIVO_MOCK__!.callsOf('save_pitch'),
      countIn: window.__KIVO_MOCK__!.callsOf('save_count_in'),
    }));
    expect(saved).toEqual({
      pitch: [
        { songId: 1, semitones: 1 },
        { songId: 1, semitones: 2 },
      ],
      countIn: [{ songId: 1, bars: 1 }],
    });
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('comes back with the stored transposition after another song was selected', async () => {
    const songs = [{ title: 'Fixture Song' }, { title: 'Other', analysis: { pitch_semitones: -3 } }];
    const { page } = await openPage(browser, { setup: setup(songs) });
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    await page.getByRole('button', { name: 'Transpose up' }).click();
    await selectSong(page, 'Other');
    await expect.poll(() => testId(page, 'transposition').textContent()).toBe('-3');
    expect(await testId(page, 'transposed-key').textContent()).toBe('Gb');
    await selectSong(page, 'Fixture Song');
    await expect.poll(() => testId(page, 'transposition').textContent()).toBe('+1');
    await page.context().close();
  });

  it.each([
    [1100, 750],
    [900, 600],
  ])('looks right at %i × %i, and is dimmed while the song is reprocessed', async (width, height) => {
    const { page } = await openPage(browser, { width, height, setup: setup([{ title: 'Fixture Song' }]) });
    await expect.poll(() => playButton(page).isEnabled()).toBe(true);
    await page.getByRole('button', { name: 'Transpose up' }).click();
    await page.getByRole('switch', { name: 'Metronome' }).click();
    await playButton(page).click();
    await page.waitForFunction(() => document.querySelector('[data-testid=position]')?.textContent === '0:02');
    await playButton(page).click();
    await screenshot(page, `playback-${width}x${height}`);

    await page.evaluate(() =>
      window.__KIVO_MOCK__!.emit('reprocess://progress', {
        job_id: 1,
        song_id: 1,
        stage: 'beats',
        engine: 'beat_this',
        percent: 0.4,
        message: 'Tracking beats',
        scope: 'analysis',
      }),
    );
    const panel = testId(page, 'controls-panel');
    await expect.poll(() => panel.getAttribute('aria-busy')).toBe('true');
    expect(await panel.evaluate((element) => getComputedStyle(element).pointerEvents)).toBe('none');
    await screenshot(page, `playback-reprocessing-${width}x${height}`);
    await page.context().close();
  });
});
