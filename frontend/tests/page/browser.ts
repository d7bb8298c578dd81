// Opens the page in Debian's Chromium with the mock shell, and saves pictures for review.
import { mkdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { inject } from 'vitest';

const screenshots = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'build', 'test', 'screenshots');

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export interface OpenedPage {
  page: Page;
  /** Script errors the page raised so far. */
  errors: string[];
}

/**
 * A fresh page at the given size. `setup` runs in the page before its own script, so it can
 * fill window.__KIVO_MOCK_SETUP__ and local storage.
 */
export async function openPage(
  browser: Browser,
  options: { width?: number; height?: number; setup?: string } = {},
): Promise<OpenedPage> {
  const context = await browser.newContext({ viewport: { width: options.width ?? 1100, height: options.height ?? 750 } });
  // A step that cannot happen fails on its own, well within the test's time, naming what it waited for.
  context.setDefaultTimeout(20000);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  if (options.setup) await page.addInitScript(options.setup);
  await page.goto(inject('pageAddress'));
  await page.waitForFunction(() => document.body.dataset.bridge !== undefined);
  return { page, errors };
}

/**
 * Page setup run before the page's own script: what the mock library starts with
 * (window.__KIVO_MOCK_SETUP__) and what local storage holds.
 */
export function pageSetup(mock: object = {}, stored: Record<string, string> = {}): string {
  return `window.__KIVO_MOCK_SETUP__ = ${JSON.stringify(mock)};
    for (const [key, value] of Object.entries(${JSON.stringify(stored)})) localStorage.setItem(key, value);`;
}

/** The arguments of every call of one command the page sent so far, oldest first. */
export const callsOf = (page: Page, cmd: string) => page.evaluate((name) => window.__KIVO_MOCK__!.callsOf(name), cmd);

/** Delivers a back-end event to the page. */
export const emit = (page: Page, event: string, payload: object) =>
  page.evaluate(([name, body]) => window.__KIVO_MOCK__!.emit(name as string, body), [event, payload] as const);

/**
 * Installs the page's fake clock and stops it: from here its timers fire only when the test
 * moves the clock (runFor, fastForward), so a loaded machine cannot end a short-lived message
 * before the test has read it. A clock left running would go on at the wall clock's pace.
 */
export async function stopClock(page: Page): Promise<void> {
  const start = Date.UTC(2026, 0, 1);
  await page.clock.install({ time: start });
  // Far enough ahead that the wall clock cannot pass it on the way; nothing is due in between.
  await page.clock.pauseAt(start + 10 * 60_000);
}

/** Saves a picture of the page under build/test/screenshots/. */
export async function screenshot(page: Page, name: string): Promise<void> {
  await mkdir(screenshots, { recursive: true });
  await page.screenshot({ path: join(screenshots, `${name}.png`) });
}
