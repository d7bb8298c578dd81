// The chord timeline in Chromium on the mock shell: what the canvas draws at a known
// position, chord editing with the picker and the context menu, and pictures for review.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, openPage, screenshot } from './browser';

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(() => browser?.close());

type Rgb = [number, number, number];

const hex = (colour: string): Rgb => [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16)) as Rgb;

const rgb = (colour: string | Rgb): Rgb => (typeof colour === 'string' ? hex(colour) : colour);

/** `colour` at `alpha` over `under`. */
const over = (colour: string | Rgb, alpha: number, under: string | Rgb): Rgb => {
  const bottom = rgb(under);
  return rgb(colour).map((value, i) => value * alpha + bottom[i] * (1 - alpha)) as Rgb;
};

const LANE = '#24242e';
const BACKGROUND = '#1e1e26';

const near = (actual: Rgb, expected: Rgb) => actual.every((value, i) => Math.abs(value - expected[i]) <= 2);

function expectColour(actual: Rgb, expected: Rgb) {
  actual.forEach((value, i) => expect(Math.abs(value - expected[i]), `${actual} is not ${expected}`).toBeLessThanOrEqual(2));
}

/** The page with the given songs (the fixture song when none are given), its timeline drawn. */
async function open(songs?: object[], size = { width: 1100, height: 750 }) {
  const setup = `window.__KIVO_MOCK_SETUP__ = ${JSON.stringify(songs ? { songs } : {})};`;
  const opened = await openPage(browser, { ...size, setup });
  await nextFrame(opened.page);
  return opened;
}

/** Waits until the timeline has drawn twice more. */
const nextFrame = (page: Page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

type Box = Awaited<ReturnType<typeof canvasBox>>;

/** The canvas's place in the page and its size in CSS pixels. */
async function canvasBox(page: Page) {
  const box = await page.locator('canvas').boundingBox();
  if (!box) throw new Error('the timeline has no canvas');
  return box;
}

/** Colours of canvas pixels at CSS coordinates (the device pixel ratio is 1). */
function probe(page: Page, points: [number, number][]): Promise<Rgb[]> {
  return page.evaluate((points) => {
    const context = document.querySelector('canvas')!.getContext('2d')!;
    return points.map(([x, y]) => [...context.getImageData(Math.floor(x), Math.floor(y), 1, 1).data.slice(0, 3)] as Rgb);
  }, points);
}

/** The brightest pixel in a rectangle of the canvas (for text). */
function brightest(page: Page, x: number, y: number, width: number, height: number): Promise<number> {
  return page.evaluate(
    ({ x, y, width, height }) => {
      const data = document.querySelector('canvas')!.getContext('2d')!.getImageData(x, y, width, height).data;
      let most = 0;
      for (let i = 0; i < data.length; i += 4) most = Math.max(most, Math.min(data[i], data[i + 1], data[i + 2]));
      return most;
    },
    { x: Math.round(x), y: Math.round(y), width: Math.round(width), height: Math.round(height) },
  );
}

/** At the start (position 0) and 80 px/s, song time t lies at x = W/2 + 80 t. */
const xOf = (box: { width: number }, t: number) => box.width / 2 + 80 * t;

const savedChords = (page: Page) =>
  page.evaluate(() => window.__KIVO_MOCK__!.callsOf('save_chords').map((args) => args.chords as { root: string; quality: string }[]));

async function waitForSaves(page: Page, count: number) {
  await page.waitForFunction((count) => window.__KIVO_MOCK__!.callsOf('save_chords').length >= count, count);
  return savedChords(page);
}

const labels = (chords: { root: string; quality: string }[]) => chords.map((c) => c.root + c.quality).join(' ');

describe('the canvas at the start of the fixture song', () => {
  it('colours blocks by function, marks the sounding chord and puts the playhead at the centre', async () => {
    const { page, errors } = await open();
    const box = await canvasBox(page);
    // Both stems sound throughout: their envelopes cover the middle line once the stems are loaded.
    const middle = 36 + (box.height - 36) / 2;
    const envelopes = over('#5b8def', 0.32, over('#38ccbe', 0.32, BACKGROUND));
    await expect.poll(async () => near((await probe(page, [[xOf(box, 2.3), middle]]))[0], envelopes)).toBe(true);
    const [dm7, am, playheadLane, playheadBelow, beforeSong] = await probe(page, [
      [xOf(box, 3.5), 3],
      [xOf(box, 0.3), 3],
      [Math.round(box.width / 2), 30],
      [Math.round(box.width / 2), box.height - 4],
      [box.width / 4, 3],
    ]);
    expectColour(dm7, over('#50b450', 0.75, LANE));
    expectColour(am, over('#4682c8', 0.95, LANE));
    expectColour(playheadLane, hex('#ef476f'));
    expectColour(playheadBelow, hex('#ef476f'));
    expectColour(beforeSong, hex(LANE));
    expect(errors).toEqual([]);
    await screenshot(page, 'timeline-idle');
    await page.context().close();
  });

  it('seeks where a click below the lane lands: that time comes to the centre and its chord sounds', async () => {
    const { page } = await open();
    // The transport seeks within the loaded stems: the click waits for them.
    await expect.poll(() => page.getByTitle('Play / Pause').isEnabled()).toBe(true);
    const box = await canvasBox(page);
    await page.mouse.click(box.x + xOf(box, 3.5), box.y + 100);
    const sounding = over('#50b450', 0.95, LANE);
    await expect.poll(async () => near((await probe(page, [[box.width / 2 + 20, 3]]))[0], sounding)).toBe(true);
    expectColour((await probe(page, [[box.width / 2 - 200, 3]]))[0], over('#4682c8', 0.75, LANE));
    await page.context().close();
  });

  it('labels no narrow block and no block without a chord', async () => {
    const chords = [
      { start_sec: 0, end_sec: 2, root: 'C', quality: '', confidence: null },
      { start_sec: 2, end_sec: 2.2, root: 'G', quality: 'maj7', confidence: null },
      { start_sec: 2.2, end_sec: 4, root: 'N', quality: '', confidence: null },
      { start_sec: 4, end_sec: 8, root: 'F', quality: '', confidence: null },
    ];
    const { page } = await open([{ analysis: { chords } }]);
    const box = await canvasBox(page);
    const white = 200;
    expect(await brightest(page, xOf(box, 0.5), 4, 80, 28)).toBeGreaterThan(white);
    expect(await brightest(page, xOf(box, 2) + 1, 4, 14, 28)).toBeLessThan(white);
    expect(await brightest(page, xOf(box, 2.2) + 2, 4, 140, 28)).toBeLessThan(white);
    await page.context().close();
  });

  it.each([
    [900, 600],
    [1440, 900],
  ])('at %i × %i cuts no label at either edge of the canvas', async (width, height) => {
    const names = ['Am', 'Dm7', 'E7', 'Fmaj7', 'G', 'C'];
    const chords = Array.from({ length: 44 }, (_, i) => {
      const [root, quality] = [names[i % names.length].slice(0, 1), names[i % names.length].slice(1)];
      return { start_sec: i * 0.9, end_sec: (i + 1) * 0.9, root, quality, confidence: null };
    });
    const song = { analysis: { duration_sec: 40, beat_times: Array.from({ length: 80 }, (_, i) => i * 0.5), chords } };
    const { page } = await open([song], { width, height });
    const box = await canvasBox(page);
    const white = 200;
    // The label of a block that starts past the right edge was drawn half there; so was the one
    // of a block that ends before the left edge, once the song scrolled under it.
    for (const position of [0, 20.3, 21.1]) {
      await page.evaluate((t) => window.__KIVO_PAGE__!.transport.update((state) => ({ ...state, positionSec: t })), position);
      await nextFrame(page);
      expect(await brightest(page, box.width - 3, 4, 3, 28), `the right edge at ${position} s`).toBeLessThan(white);
      if (position > 0) expect(await brightest(page, 0, 4, 3, 28), `the left edge at ${position} s`).toBeLessThan(white);
      expect(await brightest(page, box.width / 2 - 200, 4, 400, 28)).toBeGreaterThan(white);
    }
    await screenshot(page, `timeline-edges-${width}x${height}`);
    await page.context().close();
  });

  it('draws only the background and the empty text without a song', async () => {
    const { page } = await open([]);
    const box = await canvasBox(page);
    expect(await page.locator('[data-testid=chord-view-empty]').textContent()).toBe('Load a song to see chords');
    const [corner, lane, centreBelow] = await probe(page, [
      [2, 2],
      [box.width / 2 + 200, 10],
      [Math.round(box.width / 2), box.height - 4],
    ]);
    for (const pixel of [corner, lane, centreBelow]) expectColour(pixel, hex(BACKGROUND));
    expect(await brightest(page, box.width / 2 - 80, box.height / 2 - 8, 160, 16)).toBeGreaterThan(120);
    await page.context().close();
  });
});

declare global {
  interface Window {
    __drawing?: { pending: Set<number>; draws: number; frames: () => Promise<void> };
  }
}

// Counts the timeline's drawings (each fetches the canvas's context) and the animation frames
// asked for and not yet run; `frames` waits two frames without being counted itself.
const COUNT_DRAWING = `{
  const request = window.requestAnimationFrame.bind(window);
  const cancel = window.cancelAnimationFrame.bind(window);
  const drawing = { pending: new Set(), draws: 0, frames: () => new Promise((done) => request(() => request(done))) };
  window.__drawing = drawing;
  window.requestAnimationFrame = (callback) => {
    const handle = request((time) => {
      drawing.pending.delete(handle);
      callback(time);
    });
    drawing.pending.add(handle);
    return handle;
  };
  window.cancelAnimationFrame = (handle) => {
    drawing.pending.delete(handle);
    cancel(handle);
  };
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (...args) {
    if (this.getAttribute('aria-label') === 'Chords and beats around the playhead') drawing.draws += 1;
    return getContext.apply(this, args);
  };
}`;

/** Waits until no animation frame is asked for (polling by time, which asks for none), then answers the drawings so far. */
async function atRest(page: Page): Promise<number> {
  await page.waitForFunction(() => window.__drawing!.pending.size === 0, undefined, { polling: 50 });
  return page.evaluate(() => window.__drawing!.draws);
}

/** The drawings made while the page shows two more frames. */
const drawsOverTwoFrames = (page: Page) =>
  page.evaluate(async () => {
    const before = window.__drawing!.draws;
    await window.__drawing!.frames();
    return window.__drawing!.draws - before;
  });

describe('drawing only on change', () => {
  async function openCounted() {
    const opened = await openPage(browser, { setup: COUNT_DRAWING });
    // The song's stems are loaded once their envelopes are drawn.
    const box = await canvasBox(opened.page);
    const envelopes = over('#5b8def', 0.32, over('#38ccbe', 0.32, BACKGROUND));
    const middle = 36 + (box.height - 36) / 2;
    await expect.poll(async () => near((await probe(opened.page, [[xOf(box, 2.3), middle]]))[0], envelopes)).toBe(true);
    return { ...opened, box };
  }

  it('draws nothing at rest and asks for no frame', async () => {
    const { page } = await openCounted();
    expect(await atRest(page)).toBeGreaterThan(0);
    expect(await drawsOverTwoFrames(page)).toBe(0);
    expect(await page.evaluate(() => window.__drawing!.pending.size)).toBe(0);
    await page.context().close();
  });

  it.each([
    ['a zoom', (page: Page, box: Box) => page.mouse.move(box.x + 300, box.y + 100).then(() => page.mouse.wheel(0, -100))],
    ['a seek', (page: Page, box: Box) => page.mouse.click(box.x + xOf(box, 3.5), box.y + 100)],
    // The canvas learns its new size from a resize observer, a frame later: the change is made
    // once its backing store has been drawn at the new width.
    [
      'a resize',
      (page: Page, box: Box) =>
        page.setViewportSize({ width: 1000, height: 700 }).then(() =>
          page.waitForFunction((width) => {
            const canvas = document.querySelector('canvas')!;
            const shown = canvas.getBoundingClientRect().width;
            return shown !== width && canvas.width === Math.round(shown * devicePixelRatio);
          }, box.width),
        ),
    ],
    ['a selection', (page: Page, box: Box) => page.mouse.click(box.x + xOf(box, 0.3), box.y + 10)],
  ])('draws once after %s, then rests again', async (_, change) => {
    const { page, box } = await openCounted();
    const before = await atRest(page);
    await change(page, box);
    const after = await atRest(page);
    expect(after).toBeGreaterThan(before);
    expect(await drawsOverTwoFrames(page)).toBe(0);
    await page.context().close();
  });

  it('draws many changes within one frame once', async () => {
    const { page } = await openCounted();
    const before = await atRest(page);
    await page.evaluate(() => {
      const canvas = document.querySelector('canvas')!;
      for (let i = 0; i < 5; i++) canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -40, cancelable: true }));
    });
    expect((await atRest(page)) - before).toBe(1);
    await page.context().close();
  });
});

describe('the toolbar', () => {
  it.each([
    [1100, 750],
    [900, 600],
  ])('keeps its controls apart in edit mode at %i × %i', async (width, height) => {
    const { page } = await open([{ analysis: { has_original_chords: true } }], { width, height });
    await page.getByRole('button', { name: 'Edit chords' }).click();
    const boxes = await page.locator('.toolbar button:visible:not([role=tab]), .toolbar [role=tablist]').evaluateAll((elements) =>
      elements.map((element) => element.getBoundingClientRect()).map(({ left, right }) => ({ left, right })),
    );
    for (let i = 1; i < boxes.length; i++) expect(boxes[i].left).toBeGreaterThanOrEqual(boxes[i - 1].right);
    const card = await page.getByRole('region', { name: 'Chord timeline' }).boundingBox();
    expect(boxes.at(-1)!.right).toBeLessThanOrEqual(card!.x + card!.width);
    await screenshot(page, `timeline-editing-${width}x${height}`);
    await page.context().close();
  });
});

describe('the view switch', () => {
  it("tells what a tab shows when the pointer rests on it, and leaves no tip over the view it opened", async () => {
    const { page } = await open(undefined, { width: 900, height: 600 });
    const tabs = page.getByRole('tablist', { name: 'Chord view mode' });
    // The toolkit draws a title's tip in a window of its own, which outlives the tab a click replaced.
    expect(await tabs.locator('[title]').count()).toBe(0);
    const tip = (name: string) => tabs.getByRole('tab', { name, exact: true }).locator('[role=tooltip]');
    expect(await tip('Timeline').count()).toBe(0);
    await tabs.getByRole('tab', { name: 'Grid', exact: true }).hover();
    await tip('Grid').filter({ hasText: 'Grid view' }).waitFor({ state: 'visible' });
    await screenshot(page, 'view-switch-tip-900x600');
    await tabs.getByRole('tab', { name: 'Grid', exact: true }).click();
    await page.getByRole('region', { name: 'Chord grid' }).waitFor();
    expect(await page.locator('[role=tooltip]').filter({ visible: true }).count()).toBe(0);
    expect(await tip('Grid').count()).toBe(0);
    expect(await tabs.locator('[title]').count()).toBe(0);
    expect(await tip('Timeline').textContent()).toBe('Timeline view');
    await page.context().close();
  });
});

describe('editing on the canvas', () => {
  it('draws the selection and the range being dragged inside the lane only', async () => {
    const { page } = await open();
    // The envelopes below the lane are drawn once the stems load: compared after that.
    await expect.poll(() => page.getByTitle('Play / Pause').isEnabled()).toBe(true);
    await nextFrame(page);
    await page.getByRole('button', { name: 'Edit chords' }).click();
    const box = await canvasBox(page);
    const belowLane = () => probe(page, [[xOf(box, 3.5), 44]]);
    const [before] = await belowLane();

    await page.mouse.click(box.x + xOf(box, 3.5), box.y + 18);
    await nextFrame(page);
    const [outline, insideBlock] = await probe(page, [
      [Math.round(xOf(box, 3)) + 1, 18],
      [xOf(box, 3.5), 4],
    ]);
    expectColour(outline, [255, 255, 255]);
    expectColour(insideBlock, over('#50b450', 0.75, LANE));
    expectColour((await belowLane())[0], before);
    expect(await page.getByText('2 beats selected').count()).toBe(1);

    await page.mouse.move(box.x + xOf(box, 2.4), box.y + 18);
    await page.mouse.down();
    await page.mouse.move(box.x + xOf(box, 3.6), box.y + 60);
    await nextFrame(page);
    const [dragFill, dragBelow, elsewhereBelow] = await probe(page, [
      [xOf(box, 2.7), 4],
      [xOf(box, 2.8), 60],
      [xOf(box, 4.2), 60],
    ]);
    expectColour(dragFill, over('#ffffff', 0.14, over('#a064c8', 0.75, LANE)));
    expectColour(dragBelow, elsewhereBelow);
    await screenshot(page, 'timeline-editing-drag');
    await page.mouse.up();
    await nextFrame(page);
    expect(await page.getByText('2 beats selected').count()).toBe(1);
    await screenshot(page, 'timeline-editing-selection');
    await page.context().close();
  });

  it('applies a chord from the picker, saves it, and undoes it', async () => {
    const { page, errors } = await open();
    await page.getByRole('button', { name: 'Edit chords' }).click();
    const box = await canvasBox(page);
    await page.mouse.dblclick(box.x + xOf(box, 3.5), box.y + 18);
    const picker = page.getByRole('dialog', { name: 'Edit chord' });
    await picker.waitFor();
    expect(await page.locator('[data-testid=picker-preview]').textContent()).toBe('Dm7');
    await screenshot(page, 'timeline-picker');
    await picker.getByRole('button', { name: 'G', exact: true }).click();
    await picker.getByRole('button', { name: '7', exact: true }).click();
    await picker.getByRole('button', { name: 'Apply' }).click();
    expect(await picker.count()).toBe(0);

    const [edited] = await waitForSaves(page, 1);
    expect(labels(edited)).toBe('Am Fmaj7 G7 E7 A# N');
    await nextFrame(page);
    expectColour((await probe(page, [[xOf(box, 3.5), 3]]))[0], over('#787890', 0.75, LANE));

    await page.getByRole('button', { name: 'Undo' }).click();
    const [, undone] = await waitForSaves(page, 2);
    expect(labels(undone)).toBe('Am Fmaj7 Dm7 E7 A# N');
    expect(await page.getByRole('button', { name: 'Undo' }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Redo' }).isDisabled()).toBe(false);
    expect(errors).toEqual([]);
    await page.context().close();
  });

  it('splits and reverts from the context menu', async () => {
    const { page } = await open();
    await page.getByRole('button', { name: 'Edit chords' }).click();
    const box = await canvasBox(page);
    await page.mouse.click(box.x + xOf(box, 1), box.y + 18);
    await page.mouse.click(box.x + xOf(box, 1.1), box.y + 18, { button: 'right' });
    const menu = page.getByRole('menu');
    await menu.waitFor();
    await screenshot(page, 'timeline-context-menu');
    await menu.getByRole('menuitem', { name: 'Split here' }).click();
    expect(labels((await waitForSaves(page, 1))[0])).toBe('Am Am Fmaj7 Dm7 E7 A# N');

    await page.mouse.click(box.x + xOf(box, 2.5), box.y + 18, { button: 'right' });
    await menu.getByRole('menuitem', { name: 'Revert chord' }).click();
    await page.waitForFunction(() => window.__KIVO_MOCK__!.callsOf('revert_chord').length === 1);
    const sent = await page.evaluate(() => window.__KIVO_MOCK__!.calls.map((call) => call.cmd).filter((cmd) => !cmd.includes(':')));
    expect(sent.slice(-3)).toEqual(['save_chords', 'revert_chord', 'get_song_analysis']);
    expect(await page.evaluate(() => window.__KIVO_MOCK__!.callsOf('revert_chord')[0].chordIndex)).toBe(2);
    await page.context().close();
  });
});

describe('closing the window', () => {
  it.each([
    ['the title bar', (page: Page) => page.getByRole('button', { name: 'Close' }).click()],
    ['the window manager', (page: Page) => page.evaluate(() => window.__KIVO_MOCK__!.emit('window://close-requested', null))],
  ])('from %s sends an edit made just before closing, then closes', async (_, close) => {
    const { page } = await open();
    await page.getByRole('button', { name: 'Edit chords' }).click();
    const box = await canvasBox(page);
    await page.mouse.click(box.x + xOf(box, 1.1), box.y + 18, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Split here' }).click();
    await close(page);
    await page.waitForFunction(() => window.__KIVO_MOCK__!.callsOf('window:close').length === 1);
    const sent = await page.evaluate(() => window.__KIVO_MOCK__!.calls.map((call) => call.cmd));
    expect(sent.filter((cmd) => cmd === 'save_chords' || cmd === 'window:close')).toEqual(['save_chords', 'window:close']);
    await page.context().close();
  });
});

describe('the edit banner', () => {
  const banner = (page: Page) => page.getByRole('status').filter({ hasText: 'Edit mode' });

  const chord = (start_sec: number, end_sec: number, root: string) => ({ start_sec, end_sec, root, quality: '', confidence: null });

  it.each([
    ['a chord of four beats', [chord(0, 2, 'A'), chord(2, 8, 'E')], 1, '4 beats selected'],
    ['a chord inside one beat interval', [chord(0, 1.1, 'A'), chord(1.1, 1.3, 'G'), chord(1.3, 8, 'E')], 1.2, null],
  ])('counts the beats of %s', async (_, chords, t, badge) => {
    const { page } = await open([{ analysis: { chords } }]);
    await page.getByRole('button', { name: 'Edit chords' }).click();
    expect(await banner(page).textContent()).toContain('Shift+click to select a range, right-click → Find similar');
    const box = await canvasBox(page);
    await page.mouse.click(box.x + xOf(box, t), box.y + 18);
    const text = async () => ((await banner(page).textContent()) ?? '').replace(/\s+/g, ' ');
    if (badge) await expect.poll(text).toContain(badge);
    else await expect.poll(text).not.toMatch(/selected|Shift\+click/);
    await page.context().close();
  });

  it.each([
    [false, 0, 'No original chords available (song was analysed before this feature)'],
    [true, 1, 'Discard all edits and restore original chords'],
  ])('with kept detected chords %s offers the restore %i times in the banner', async (kept, inBanner, tooltip) => {
    const { page } = await open([{ analysis: { has_original_chords: kept } }]);
    await page.getByRole('button', { name: 'Edit chords' }).click();
    expect(await banner(page).getByRole('button', { name: 'Restore original' }).count()).toBe(inBanner);
    const toolbarRestore = page.locator('.toolbar').getByRole('button', { name: 'Restore original' });
    expect(await toolbarRestore.getAttribute('title')).toBe(tooltip);
    expect(await toolbarRestore.isDisabled()).toBe(!kept);
    await page.context().close();
  });

  it('offers the restore as soon as the first edit of a song is saved', async () => {
    const { page } = await open();
    await page.getByRole('button', { name: 'Edit chords' }).click();
    const restore = banner(page).getByRole('button', { name: 'Restore original' });
    expect(await restore.count()).toBe(0);
    const box = await canvasBox(page);
    await page.mouse.click(box.x + xOf(box, 1.1), box.y + 18, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Split here' }).click();
    await waitForSaves(page, 1);
    await restore.waitFor();
    expect(await page.evaluate(() => window.__KIVO_MOCK__!.callsOf('get_song_analysis').length)).toBe(1);
    await page.context().close();
  });

  it('restores the detected chords only when the question is answered yes, and undo brings the edit back', async () => {
    const { page } = await open([{ analysis: { has_original_chords: true } }]);
    await page.getByRole('button', { name: 'Edit chords' }).click();
    const box = await canvasBox(page);
    await page.mouse.click(box.x + xOf(box, 1.1), box.y + 18, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Split here' }).click();
    await waitForSaves(page, 1);
    await page.evaluate(() => window.__KIVO_MOCK__!.askAnswers.push(false, true));
    const restore = banner(page).getByRole('button', { name: 'Restore original' });
    await restore.click();
    await page.waitForFunction(() => window.__KIVO_MOCK__!.callsOf('dialog:ask').length === 1);
    await restore.click();
    await page.waitForFunction(() => window.__KIVO_MOCK__!.callsOf('restore_original_chords').length === 1);
    const asked = await page.evaluate(() => window.__KIVO_MOCK__!.callsOf('dialog:ask').map((args) => args.message));
    expect(asked).toEqual(Array(2).fill('Restore original chords? This will discard all your edits.'));
    await page.getByRole('button', { name: 'Undo' }).click();
    expect(labels((await waitForSaves(page, 2))[1])).toBe('Am Am Fmaj7 Dm7 E7 A# N');
    await page.context().close();
  });
});
