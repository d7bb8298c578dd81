// How long one frame of the chord timeline takes in Chromium's software canvas, for a
// ten-minute song (1,200 beats, 500 chords, both stem envelopes) at the closest and the widest
// zoom, on a plain and a high-density screen. Playback at 60 frames a second leaves 16.7 ms a
// frame for everything; the timeline should take under 4 ms of it.
import { loadavg } from 'node:os';
import { withBuiltPage } from '../tests/browser/built-page.mjs';

const FRAMES = 600;
const SIZE = { width: 790, height: 330 };

await withBuiltPage('bench/timeline-draw/index.html', async ({ page }) => {
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  console.log(`timeline frame in Chromium (software canvas), ${SIZE.width}×${SIZE.height} CSS px, ${FRAMES} frames of playback`);
  console.log(`load average ${loadavg().map((load) => load.toFixed(1)).join(' ')}`);
  console.log('px/s  ratio  median ms  p95 ms  mean ms  max ms');
  for (const ratio of [1, 2]) {
    for (const pxPerSec of [300, 20]) {
      const result = await page.evaluate((options) => window.measureTimeline(options), { ...SIZE, ratio, pxPerSec, frames: FRAMES });
      if (errors.length) throw new Error(errors.join('\n'));
      const cells = [result.medianMs, result.p95Ms, result.meanMs, result.maxMs].map((ms) => ms.toFixed(2).padStart(7));
      console.log(`${String(pxPerSec).padStart(4)}  ${String(ratio).padStart(5)}  ${cells[0]}    ${cells[1]}  ${cells[2]} ${cells[3]}`);
    }
  }
});
