// How soon a long library is on screen in Chromium: from the list's reply until its rows are
// painted, and from a scroll to the middle until the rows there are. Median of five runs each,
// each in a freshly loaded page.
import { loadavg } from 'node:os';
import { withBuiltPage } from '../tests/browser/built-page.mjs';

const RUNS = 5;
const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];

await withBuiltPage('bench/library-list/index.html', async ({ page }) => {
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  console.log('library sidebar in Chromium, median of 5 runs');
  console.log(`load average ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
  console.log(' songs  listed ms  scrolled ms');
  for (const count of [100, 1000, 10000]) {
    const runs = [];
    for (let i = 0; i < RUNS; i++) {
      // A fresh page each run: the library's stores live as long as the page.
      await page.reload();
      await page.waitForFunction(() => document.body.dataset.ready === 'true');
      runs.push(await page.evaluate((count) => window.measureList(count), count));
    }
    if (errors.length) throw new Error(errors.join('\n'));
    const listed = median(runs.map((run) => run.listedMs)).toFixed(0).padStart(9);
    const scrolled = median(runs.map((run) => run.scrolledMs)).toFixed(0).padStart(11);
    console.log(`${String(count).padStart(6)}  ${listed}  ${scrolled}`);
  }
});
