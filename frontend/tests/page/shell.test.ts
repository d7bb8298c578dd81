// The page in Chromium on the mock shell: it proves its bridge, reaches the window
// commands, and hears events in order.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { launchBrowser, openPage, type OpenedPage } from './browser';

const { version } = JSON.parse(readFileSync('package.json', 'utf8')) as { version: string };

let browser: Browser;
let opened: OpenedPage;

beforeAll(async () => {
  browser = await launchBrowser();
  opened = await openPage(browser);
});
afterAll(() => browser?.close());

describe('the page on the mock shell', () => {
  it('proves its bridge: the version comes back and its own event is heard', async () => {
    const state = await opened.page.evaluate(() => ({
      bridge: document.body.dataset.bridge,
      title: document.title,
      status: document.querySelector('[data-testid=status]')?.textContent,
      calls: window.__KIVO_MOCK__!.calls.map((call) => call.cmd),
    }));
    expect(state.bridge).toBe('ok');
    expect(state.status).toBe(`Kivo ${version}`);
    expect(state.title).toBe('Kivo');
    expect(state.calls).toEqual(expect.arrayContaining(['app:version', 'event:emit']));
  });

  it('sends the window commands from the title bar buttons', async () => {
    const { page } = opened;
    for (const name of ['Minimize', 'Maximize', 'Close']) await page.click(`button[aria-label=${name}]`);
    await page.waitForFunction(() => window.__KIVO_MOCK__!.calls.some((call) => call.cmd === 'window:close'));
    const calls = await page.evaluate(() => window.__KIVO_MOCK__!.calls.map((call) => call.cmd).slice(-3));
    expect(calls).toEqual(['window:minimize', 'window:toggle_maximize', 'window:close']);
  });

  it('moves the window from the title bar, maximizes it on a double click, and leaves the buttons out', async () => {
    const { page } = opened;
    const dragging = () => page.evaluate(() => window.__KIVO_MOCK__!.callsOf('window:start_dragging').length);
    const maximizing = () => page.evaluate(() => window.__KIVO_MOCK__!.callsOf('window:toggle_maximize').length);
    const [moves, toggles] = [await dragging(), await maximizing()];
    await page.locator('[data-testid=status]').hover();
    await page.mouse.down();
    await page.mouse.up();
    await expect.poll(dragging).toBe(moves + 1);
    await page.locator('.title-bar .space').dblclick();
    await expect.poll(maximizing).toBe(toggles + 1);
    await page.locator('button[aria-label=Minimize]').hover();
    await page.mouse.down();
    await page.mouse.up();
    expect([await dragging(), await maximizing()]).toEqual([moves + 2, toggles + 1]);
  });

  it('hands events from the shell to listeners in order', async () => {
    const seen = await opened.page.evaluate(() => {
      const mock = window.__KIVO_MOCK__!;
      const got: string[] = [];
      const stop = mock.listen('kivo://order', (payload) => got.push((payload as { n: string }).n));
      for (const n of ['a', 'b', 'c']) mock.emit('kivo://order', { n });
      stop();
      mock.emit('kivo://order', { n: 'd' });
      return got;
    });
    expect(seen).toEqual(['a', 'b', 'c']);
  });

  it('raises no script error', () => {
    expect(opened.errors).toEqual([]);
  });
});
