// Builds the offline-render page into the folder named on the command line, for the check of
// the real window, which serves it from there:
//   node tests/browser/build-offline-render.mjs <folder>
import { buildOfflineRenderPage } from './offline-render.mjs';

const [outDir] = process.argv.slice(2);
if (!outDir) {
  console.error('usage: node build-offline-render.mjs <folder>');
  process.exit(2);
}
await buildOfflineRenderPage(outDir);
