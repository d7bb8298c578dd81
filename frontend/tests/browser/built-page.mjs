// Builds a page of its own (an index.html under the front end) with the page's Vite settings,
// serves it from a local origin and opens it in Debian's Chromium, for checks and benchmarks
// that run the page's modules in a real browser.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const root = dirname(dirname(dirname(fileURLToPath(import.meta.url))));
const types = { '.html': 'text/html', '.js': 'text/javascript' };

/**
 * Runs `body(page)` on the built page at `pagePath` (relative to the front end) once the page
 * has set `document.body.dataset.ready` to "true". Script errors the page raised fail the run.
 */
export async function withBuiltPage(pagePath, body) {
  const outDir = await mkdtemp(join(tmpdir(), 'kivo-built-page-'));
  let server;
  let browser;
  try {
    await build({
      root,
      logLevel: 'warn',
      build: { outDir, emptyOutDir: true, rollupOptions: { input: join(root, pagePath) } },
    });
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
    await page.goto(`http://127.0.0.1:${server.address().port}/${pagePath}`);
    await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 15000 });
    const checked = async (run) => {
      const result = await run();
      if (errors.length) throw new Error(errors.join('\n'));
      return result;
    };
    return await body(page, checked);
  } finally {
    await browser?.close();
    server?.close();
    await rm(outDir, { recursive: true, force: true });
  }
}
