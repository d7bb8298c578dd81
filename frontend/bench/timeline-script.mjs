// Builds the timeline drawing benchmark (bench/timeline-draw/draw.ts) into one classic script,
// for a window that runs it inside the program's own page (bench/timeline_window.sh).
//   node bench/timeline-script.mjs <output file>
import { mkdtemp, rename, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const output = resolve(process.argv[2]);
const outDir = await mkdtemp(join(tmpdir(), 'kivo-timeline-script-'));
try {
  await build({
    root,
    logLevel: 'warn',
    configFile: false,
    build: {
      outDir,
      emptyOutDir: true,
      lib: { entry: join(root, 'bench/timeline-draw/draw.ts'), formats: ['iife'], name: 'timelineDraw', fileName: () => 'draw.js' },
    },
  });
  await rename(join(outDir, 'draw.js'), output);
} finally {
  await rm(outDir, { recursive: true, force: true });
}
