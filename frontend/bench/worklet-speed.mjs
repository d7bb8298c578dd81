// How fast the time-stretch worklet runs in Chromium: 60 s of stereo material played through one
// processor in an OfflineAudioContext at three speeds. The real-time factor is the seconds of
// audio rendered per second of rendering, the best of three runs; a song plays two stems at once,
// so each needs to run well above real time.
import { withOfflineRenderPage } from '../tests/browser/offline-render.mjs';

const SECONDS = 60;
const RUNS = 3;

await withOfflineRenderPage(async (render) => {
  await render({ seconds: 5, frequency: 440, speed: 1, semitones: 0, channels: 2 });
  console.log(`worklet offline render in Chromium, ${SECONDS} s of stereo material, best of ${RUNS}`);
  console.log('speed  audio s  render s  real-time factor');
  for (const speed of [0.5, 1, 1.5]) {
    let best = Infinity;
    let audioSeconds = 0;
    for (let run = 0; run < RUNS; run++) {
      const result = await render({ seconds: SECONDS, frequency: 440, speed, semitones: 0, channels: 2 });
      best = Math.min(best, result.renderSeconds);
      audioSeconds = result.audioSeconds;
    }
    const factor = audioSeconds / best;
    console.log(`${speed.toFixed(1).padStart(5)}  ${audioSeconds.toFixed(1).padStart(7)}  ${best.toFixed(3).padStart(8)}  ${factor.toFixed(0).padStart(16)}x`);
  }
});
