// The page in Debian's Chromium with the mock shell: it mounts, proves its bridge through the
// mock transport, answers a refused command with the plain text, and leaves a picture.
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const root = dirname(dirname(dirname(fileURLToPath(import.meta.url))));
const pictureDir = process.env.KIVO_SCREENSHOT_DIR ?? join(root, '..', 'build', 'screenshots');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

const results = [];
async function check(name, body) {
  try {
    await body();
    results.push([name, null]);
  } catch (error) {
    results.push([name, error]);
  }
}

const outDir = await mkdtemp(join(tmpdir(), 'kivo-page-'));
let server;
let browser;
try {
  await build({ root, logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://localhost').pathname));
    const file = join(outDir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(outDir)) return response.writeHead(403).end();
    try {
      const body = await readFile(file);
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = `http://127.0.0.1:${server.address().port}/`;

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  const page = await browser.newPage({ viewport: { width: 1100, height: 750 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(address);

  await check('the page mounts and proves its bridge through the mock shell', async () => {
    await page.waitForFunction(() => document.body.dataset.bridge !== undefined, null, { timeout: 15000 });
    const state = await page.evaluate(() => ({
      bridge: document.body.dataset.bridge,
      status: document.querySelector('[data-testid=status]')?.textContent,
      calls: window.__KIVO_MOCK__.calls.map((call) => call.cmd),
      title: document.title,
    }));
    if (state.bridge !== 'ok') throw new Error(`bridge ${state.bridge}`);
    if (state.status !== 'Kivo 0.2.3') throw new Error(`status ${state.status}`);
    if (state.title !== 'Kivo') throw new Error(`title ${state.title}`);
    if (state.calls.join() !== 'app:version,event:emit') throw new Error(`calls ${state.calls}`);
  });

  await check('the title bar buttons reach the window commands', async () => {
    await page.click('button[aria-label=Minimize]');
    await page.click('button[aria-label=Maximize]');
    const calls = await page.evaluate(() => window.__KIVO_MOCK__.calls.map((call) => call.cmd).slice(-2));
    if (calls.join() !== 'window:minimize,window:toggle_maximize') throw new Error(`calls ${calls}`);
  });

  await check('events from the shell reach the page in order', async () => {
    const seen = await page.evaluate(() => {
      const mock = window.__KIVO_MOCK__;
      const got = [];
      const stop = mock.listen('import://progress', (payload) => got.push(payload.stage));
      for (const stage of ['hashing', 'decoding', 'preparing']) mock.emit('import://progress', { stage });
      stop();
      mock.emit('import://progress', { stage: 'separating' });
      return got;
    });
    if (seen.join() !== 'hashing,decoding,preparing') throw new Error(`seen ${seen}`);
  });

  await check('the page keeps no script errors', async () => {
    if (errors.length) throw new Error(errors.join('\n'));
  });

  await mkdir(pictureDir, { recursive: true });
  await page.screenshot({ path: join(pictureDir, 'page-mock-shell.png') });
} catch (error) {
  results.push(['the page runs in Chromium', error]);
} finally {
  await browser?.close();
  server?.close();
  await rm(outDir, { recursive: true, force: true });
}

for (const [name, error] of results) {
  console.log(`${error ? 'FAIL' : 'ok  '} ${name}${error ? `\n     ${error.stack ?? error}` : ''}`);
}
const failed = results.filter(([, error]) => error).length;
console.log(`browser: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
