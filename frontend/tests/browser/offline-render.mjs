// The offline-render page (offline-render/index.html): it renders tones through the real
// time-stretch worklet module, as the page build bundles it, in Chromium.
import { buildPage, withBuiltPage } from './built-page.mjs';

const pagePath = 'tests/browser/offline-render/index.html';

/** Builds the offline-render page into `outDir`; answers the page's path inside it. */
export async function buildOfflineRenderPage(outDir) {
  await buildPage(pagePath, outDir);
  return pagePath;
}

/**
 * Runs `body` with a function that renders through the worklet in Chromium:
 * `render({ seconds, frequency, speed, semitones, channels })` answers the page's measurements
 * (frequency, leadingSilence, channelsMatch, audioSeconds, renderSeconds).
 */
export function withOfflineRenderPage(body) {
  return withBuiltPage(pagePath, async ({ page }) => {
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    const render = async (options) => {
      const result = await page.evaluate((options) => window.renderThroughWorklet(options), options);
      if (errors.length) throw new Error(errors.join('\n'));
      return result;
    };
    return body(render);
  });
}
