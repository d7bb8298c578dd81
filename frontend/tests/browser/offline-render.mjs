// Opens the offline-render page (offline-render/index.html) in Chromium. The page renders tones
// through the real time-stretch worklet module, as the page build bundles it.
import { withBuiltPage } from './built-page.mjs';

/**
 * Runs `body` with a function that renders through the worklet in Chromium:
 * `render({ seconds, frequency, speed, semitones, channels })` answers the page's measurements
 * (frequency, leadingSilence, channelsMatch, audioSeconds, renderSeconds).
 */
export function withOfflineRenderPage(body) {
  return withBuiltPage('tests/browser/offline-render/index.html', (page, checked) =>
    body((options) => checked(() => page.evaluate((options) => window.renderThroughWorklet(options), options))),
  );
}
