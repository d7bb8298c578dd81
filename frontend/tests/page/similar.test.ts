// Similar-passage search on the timeline in Chromium on the mock shell: the search sent for
// the selection, the passages drawn and hovered, a click that lays the selected pattern onto
// one, and the messages.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { callsOf, launchBrowser, openPage, pageSetup, screenshot } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

// The fixture song has a beat every 0.5 s; the playhead stands at 3 s, at the canvas's centre, at 80 px/s.
const PLAYHEAD = 3;
const nextFrame = (page: Page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

async function open(similarRanges: object[]) {
  const opened = await openPage(browser, { setup: pageSetup({ similarRanges }) });
  const { page } = opened;
  await page.locator('[data-testid=song-title]', { hasText: 'Fixture Song' }).waitFor();
  // Once the stems have loaded, so the transport's reset on loading cannot move the playhead back.
  await expect.poll(() => page.getByTitle('Play / Pause').isEnabled()).toBe(true);
  await page.evaluate((t) => window.__KIVO_PAGE__!.transport.update((state) => ({ ...state, positionSec: t })), PLAYHEAD);
  await page.keyboard.press('e');
  // The canvas is measured once edit mode shows and a frame has drawn the new position.
  await page.getByRole('button', { name: 'Editing chords' }).waitFor();
  await nextFrame(page);
  const box = (await page.locator('canvas').boundingBox())!;
  /** Where song time `t` lies on the page, at height `y` of the canvas. */
  const at = (t: number, y = 18) => ({ x: box.x + box.width / 2 + 80 * (t - PLAYHEAD), y: box.y + y });
  return { ...opened, box, at };
}

/** Selects Fmaj7 (2–3 s) and Dm7 (3–4 s), then asks for passages like them. */
async function findSimilarToFmaj7Dm7(page: Page, at: (t: number) => { x: number; y: number }) {
  await page.mouse.click(at(2.5).x, at(2.5).y);
  await page.keyboard.down('Shift');
  await page.mouse.click(at(3.5).x, at(3.5).y);
  await page.keyboard.up('Shift');
  await page.mouse.click(at(3.5).x, at(3.5).y, { button: 'right' });
  await page.getByRole('menuitem', { name: 'Find similar' }).click();
}

/** The blue of canvas pixels near the top of the lane, at song times (between beat lines and away from labels). */
const blues = (page: Page, box: { width: number }, times: number[]) =>
  page.evaluate(
    (xs) => {
      const context = document.querySelector('canvas')!.getContext('2d')!;
      return xs.map((x) => context.getImageData(Math.floor(x), 4, 1, 1).data[2]);
    },
    times.map((t) => box.width / 2 + 80 * (t - PLAYHEAD)),
  );

const chords = async (page: Page) =>
  (await callsOf(page, 'save_chords')).map((args) =>
    (args.chords as { root: string; quality: string; start_sec: number; end_sec: number }[])
      .map((c) => `${c.root}${c.quality} ${c.start_sec}-${c.end_sec}`)
      .join(', '),
  );

describe('similar passages', () => {
  it('are searched for the selected beats, drawn, hovered, and take the selected chords on a click', async () => {
    // Beats 2–4 (1–2 s) and 12–14 (6–7 s).
    const { page, box, at, errors } = await open([
      { start_beat: 2, end_beat: 4, similarity: 0.98 },
      { start_beat: 12, end_beat: 14, similarity: 0.96 },
    ]);
    const points = [1.25, 6.25];
    const before = await blues(page, box, points);
    await findSimilarToFmaj7Dm7(page, at);
    await expect.poll(() => callsOf(page, 'find_similar_ranges')).toEqual([
      { songId: 1, queryStartBeat: 4, queryEndBeat: 8, threshold: 0.95 },
    ]);
    expect((await callsOf(page, 'compute_beat_chroma')).length).toBe(1);
    await nextFrame(page);
    const drawn = await blues(page, box, points);
    drawn.forEach((blue, i) => expect(blue).toBeGreaterThan(before[i] + 10));

    await page.mouse.move(at(1.25).x, at(1.25).y);
    await nextFrame(page);
    const [hovered, other] = await blues(page, box, points);
    expect(hovered).toBeGreaterThan(drawn[0] + 5);
    expect(other).toBe(drawn[1]);
    await screenshot(page, 'timeline-similar');

    await page.mouse.click(at(1.25).x, at(1.25).y);
    await expect.poll(() => chords(page)).toEqual(['Am 0-1, Fmaj7 1-2, Dm7 2-4, E7 4-6, A# 6-7, N 7-8']);
    await nextFrame(page);
    const [applied, stillShown] = await blues(page, box, points);
    expect(applied).toBeLessThan(drawn[0]);
    expect(stillShown).toBe(drawn[1]);

    // Another chord selected: every highlight goes.
    await page.mouse.click(at(5).x, at(5).y);
    await nextFrame(page);
    expect((await blues(page, box, points))[1]).toBe(before[1]);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('says when nothing was found', async () => {
    const { page, at } = await open([]);
    await findSimilarToFmaj7Dm7(page, at);
    await page.getByRole('status').filter({ hasText: 'No similar ranges found' }).waitFor();
    await page.context().close();
  });

  it('asks for a reprocess when the song has no stored beat chroma, until another chord is selected', async () => {
    const { page, at } = await open([]);
    await page.evaluate(() => window.__KIVO_MOCK__!.fail('compute_beat_chroma', 'beat chroma not precomputed for song 1'));
    await findSimilarToFmaj7Dm7(page, at);
    const message = page.getByRole('status').filter({ hasText: 'Reprocess this song to enable similarity search' });
    await message.waitFor();
    expect(await callsOf(page, 'find_similar_ranges')).toEqual([]);
    await screenshot(page, 'timeline-similar-not-precomputed');
    await page.mouse.click(at(5).x, at(5).y);
    await message.waitFor({ state: 'detached' });
    await page.context().close();
  });
});
