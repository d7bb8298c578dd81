import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { basename, join } from 'node:path';
import { defineConfig, type Plugin } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { STEM_FILES, makeStems } from './tests/fixtures/stems';

// The program's build passes its version; `npm run dev` and the tests use package.json's.
const version = process.env.KIVO_VERSION || JSON.parse(readFileSync('package.json', 'utf8')).version;

/** The development server answers the mock shell's stem addresses with generated stems. */
function mockStems(): Plugin {
  const dir = join('node_modules', '.cache', 'kivo-stems');
  return {
    name: 'kivo-mock-stems',
    apply: 'serve',
    configureServer(server) {
      server.middlewares.use('/mock-assets/', (request, response, next) => {
        const name = basename(decodeURIComponent(request.url ?? ''));
        if (!STEM_FILES.includes(name)) return next();
        makeStems(dir)
          .then(() => readFile(join(dir, name)))
          .then((body) => response.writeHead(200, { 'content-type': 'audio/flac' }).end(body), next);
      });
    },
  };
}

// The page is built into dist/, which the program embeds. The build mode chooses the shell:
// production builds talk to the program; every other mode (the development server, the
// tests) runs on the mock shell.
export default defineConfig({
  plugins: [svelte(), mockStems()],
  define: { __KIVO_VERSION__: JSON.stringify(version) },
  base: './',
  clearScreen: false,
  server: { port: 1420, strictPort: true, host: 'localhost' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    // The fonts travel inside the style sheet, so the page stays one script and one style sheet.
    assetsInlineLimit: (file) => (file.endsWith('.woff2') ? true : undefined),
  },
  test: {
    projects: [
      // The signal-processing tests take a few seconds when the machine is busy.
      { extends: true, test: { name: 'unit', include: ['src/**/*.test.ts'], environment: 'node', testTimeout: 30000 } },
      {
        extends: true,
        test: {
          name: 'page',
          include: ['tests/page/**/*.test.ts'],
          environment: 'node',
          globalSetup: ['tests/page/setup.ts'],
          testTimeout: 30000,
          hookTimeout: 60000,
          // A browser on a busy machine can take seconds to decode stems or draw; polls wait for it.
          expect: { poll: { timeout: 15000 } },
        },
      },
    ],
  },
});
