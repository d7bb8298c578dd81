// Builds the offline-render page (offline-render/index.html) with the page's own Vite settings,
// serves it from a local origin and opens it in Debian's Chromium. The page renders tones
// through the real time-stretch worklet module, as the page build bundles it.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const root = dirname(dirname(dirname(fileURLToPath(import.meta.url))));
const pagePath = 'tests/browser/offline-render/index.html';
const types = { '.html': 'text/html', '.js': 'text/javascript' };

/** Builds the offline-render page into `outDir`; answers the page's path inside it. */
export async function buildOfflineRenderPage(outDir) {
  await build({
    root,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true, rollupOptions: { input: join(root, pagePath) } },
  });
  return pagePath;
}

/**
 * Runs `body` with a function that renders through the worklet in Chromium:
 * `render({ seconds, frequency, speed, semitones, channels })` answers the page's measurements
 * (frequency, leadingSilence, channelsMatch, audioSeconds, renderSeconds).
 */
export async function withOfflineRenderPage(body) {
  const outDir = await mkdtemp(join(tmpdir(), 'kivo-offline-render-'));
  let server;
  let browser;
  try {
    const path = await buildOfflineRenderPage(outDir);
    server = createServer(async (request, response) => {
      const file = join(outDir, normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname)));
      if (!file.startsWith(outDir)) return response.writeHead(403).end();
      try {
        const body = await readFile(file);
        response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
      } catch {
        response.writeHead(404).end();
      }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ],
    });
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(`http://127.0.0.1:${server.address().port}/${path}`);
    await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 15000 });
    const render = async (options) => {
      const result = await page.evaluate((options) => window.renderThroughWorklet(options), options);
      if (errors.length) throw new Error(errors.join('\n'));
      return result;
    };
    return await body(render);
  } finally {
    await browser?.close();
    server?.close();
    await rm(outDir, { recursive: true, force: true });
  }
}
