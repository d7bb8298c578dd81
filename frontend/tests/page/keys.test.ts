// The page's key bindings and the shortcuts dialog in Chromium on the mock shell: keys reach
// playback, the sidebar and chord editing; fields keep the keys typed into them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { callsOf, launchBrowser, openPage, screenshot } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Keyboard shortcuts' });

/** The transport as the page holds it. */
const transport = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<{ positionSec: number; isPlaying: boolean }>((resolve) => window.__KIVO_PAGE__!.transport.subscribe(resolve)()),
  );

/** The page with the fixture song, its stems loaded. */
async function open(size: { width?: number; height?: number } = {}) {
  const opened = await openPage(browser, size);
  await expect.poll(() => opened.page.getByTitle('Play / Pause').isEnabled()).toBe(true);
  return opened;
}

describe('the shortcuts dialog', () => {
  it('opens with "?" and with the help button, and closes with Escape, the backdrop and ×', async () => {
    const { page, errors } = await open();
    await page.keyboard.press('?');
    await dialog(page).waitFor();
    const rows = await dialog(page).locator('.row').allTextContents();
    expect(rows).toHaveLength(19);
    expect(rows[0].replace(/\s+/g, ' ').trim()).toBe('Play / Pause Space');
    expect(rows[18].replace(/\s+/g, ' ').trim()).toBe('Clear chord selection / similar highlights Esc');
    expect(await dialog(page).locator('h3').allTextContents()).toEqual(['Playback', 'Interface', 'Chord editing']);
    await screenshot(page, 'shortcuts-dialog-1100x750');
    await page.keyboard.press('Escape');
    expect(await dialog(page).count()).toBe(0);

    await page.getByRole('button', { name: 'Show keyboard shortcuts' }).click();
    await dialog(page).getByRole('button', { name: 'Close' }).click();
    expect(await dialog(page).count()).toBe(0);
    await page.getByRole('button', { name: 'Show keyboard shortcuts' }).click();
    await page.mouse.click(10, 300);
    expect(await dialog(page).count()).toBe(0);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('fits a small window, its list scrolling', async () => {
    const { page } = await open({ width: 900, height: 600 });
    await page.keyboard.press('Shift+Slash');
    await dialog(page).waitFor();
    const box = (await dialog(page).boundingBox())!;
    expect(box.height).toBeLessThanOrEqual(480);
    await screenshot(page, 'shortcuts-dialog-900x600');
    await page.context().close();
  });
});

describe('the key bindings', () => {
  it('play and pause with Space, also on a focused button, which is not pressed by it', async () => {
    const { page } = await open();
    await page.getByRole('button', { name: '+ Import' }).focus();
    await page.keyboard.press('Space');
    expect((await transport(page)).isPlaying).toBe(true);
    await page.keyboard.press('Space');
    expect((await transport(page)).isPlaying).toBe(false);
    expect(await page.getByRole('dialog').count()).toBe(0);
    await page.context().close();
  });

  it('seek with the arrows within the song and transpose with them within an octave', async () => {
    const { page } = await open();
    const positions: number[] = [];
    for (const key of ['ArrowRight', 'Control+ArrowRight', 'ArrowLeft', 'ArrowLeft']) {
      await page.keyboard.press(key);
      positions.push((await transport(page)).positionSec);
    }
    expect(positions).toEqual([5, 8, 3, 0]);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => callsOf(page, 'save_pitch')).toEqual([
      { songId: 1, semitones: 1 },
      { songId: 1, semitones: 2 },
      { songId: 1, semitones: 1 },
    ]);
    await page.context().close();
  });

  it('leave a focused text field, slider and check box their own keys; Ctrl+B works in a field too', async () => {
    const { page } = await open();
    const search = page.getByRole('textbox', { name: 'Search songs' });
    await search.focus();
    await page.keyboard.type('fix song');
    expect(await search.inputValue()).toBe('fix song');
    await page.getByRole('slider', { name: 'Speed' }).focus();
    await page.keyboard.press('Space');
    await page.keyboard.press('e');
    await page.getByRole('checkbox', { name: 'Count-in' }).focus();
    await page.keyboard.press('Space');
    expect(await transport(page)).toMatchObject({ isPlaying: false, positionSec: 0 });
    expect(await page.getByTitle('Edit chords (E)').getAttribute('aria-pressed')).toBe('false');
    await expect.poll(() => callsOf(page, 'save_count_in')).toEqual([{ songId: 1, bars: 1 }]);

    await search.focus();
    await page.keyboard.press('Control+b');
    await page.getByRole('button', { name: 'Expand library' }).waitFor();
    await page.keyboard.press('Control+B');
    await page.getByRole('complementary', { name: 'Library' }).waitFor();
    await page.context().close();
  });

  it('edit chords: E, S at the playhead, Ctrl+Z and Ctrl+Shift+Z, copy and paste; Escape clears the selection', async () => {
    const { page } = await open();
    const chords = async () =>
      (await callsOf(page, 'save_chords')).map((args) =>
        (args.chords as { root: string; quality: string }[]).map((c) => c.root + c.quality).join(' '),
      );
    await page.keyboard.press('s');
    await page.keyboard.press('E');
    expect(await page.getByTitle('Edit chords (E)').getAttribute('aria-pressed')).toBe('true');
    await page.evaluate(() => window.__KIVO_PAGE__!.transport.update((state) => ({ ...state, positionSec: 1.1 })));
    await page.keyboard.press('s');
    await expect.poll(chords).toEqual(['Am Am Fmaj7 Dm7 E7 A# N']);
    await page.keyboard.press('Control+z');
    await expect.poll(chords).toEqual(['Am Am Fmaj7 Dm7 E7 A# N', 'Am Fmaj7 Dm7 E7 A# N']);
    await page.keyboard.press('Control+Shift+Z');
    await expect.poll(chords).toEqual(['Am Am Fmaj7 Dm7 E7 A# N', 'Am Fmaj7 Dm7 E7 A# N', 'Am Am Fmaj7 Dm7 E7 A# N']);

    // Select Dm7 (3–4 s) on the timeline, copy it, and paste it at the playhead (the paste joins the two Am).
    const box = (await page.locator('canvas').boundingBox())!;
    await page.mouse.click(box.x + box.width / 2 + 80 * (3.5 - 1.1), box.y + 18);
    await page.getByText('2 beats selected').waitFor();
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Escape');
    expect(await page.getByText('2 beats selected').count()).toBe(0);
    await page.evaluate(() => window.__KIVO_PAGE__!.transport.update((state) => ({ ...state, positionSec: 6 })));
    await page.keyboard.press('Control+v');
    await expect.poll(async () => (await chords()).at(-1)).toBe('Am Fmaj7 Dm7 E7 Dm7 N');
    await page.context().close();
  });
});
