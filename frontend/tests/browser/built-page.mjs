// A page of the tests or benchmarks, built with the page's own Vite settings, served from a
// local origin and opened in Debian's Chromium.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const root = dirname(dirname(dirname(fileURLToPath(import.meta.url))));
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.flac': 'audio/flac' };

/** Builds the page at `pagePath` (relative to frontend/) into `outDir`, where it keeps its path. */
export async function buildPage(pagePath, outDir) {
  await build({
    root,
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true, rollupOptions: { input: join(root, pagePath) } },
  });
}

/**
 * Builds the page into a fresh folder, serves that folder on 127.0.0.1 and runs
 * `body({ page, browser, outDir })` with the page opened in Chromium once it has set
 * `document.body.dataset.ready`. Files `body` writes into `outDir` are served too. Extra
 * Chromium flags may be given.
 */
export async function withBuiltPage(pagePath, body, { args = [] } = {}) {
  const outDir = await mkdtemp(join(tmpdir(), 'kivo-page-'));
  let server;
  let browser;
  try {
    await buildPage(pagePath, outDir);
    server = createServer(async (request, response) => {
      const file = join(outDir, normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname)));
      if (!file.startsWith(outDir)) return response.writeHead(403).end();
      try {
        const content = await readFile(file);
        response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(content);
      } catch {
        response.writeHead(404).end();
      }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync', ...args,
      ],
    });
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/${pagePath}`);
    await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 15000 });
    return await body({ page, browser, outDir });
  } finally {
    await browser?.close();
    server?.close();
    await rm(outDir, { recursive: true, force: true });
  }
}
