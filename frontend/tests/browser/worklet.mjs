// The time-stretch worklet in Chromium: the built module loads from the page's origin, and in an
// OfflineAudioContext a stem played at half speed keeps its pitch while a transposition of an
// octave doubles it, with both output channels alike and the first blocks silent.
import { withOfflineRenderPage } from './offline-render.mjs';

// Material, speed and transposition, and the frequency that must come out.
const cases = [
  { name: 'a 440 Hz tone at speed 0.5 keeps its pitch', speed: 0.5, semitones: 0, channels: 2, expected: 440 },
  { name: 'a 440 Hz tone at +12 semitones sounds at 880 Hz', speed: 1, semitones: 12, channels: 2, expected: 880 },
  { name: 'a mono 440 Hz tone at speed 1.5 plays on both channels', speed: 1.5, semitones: 0, channels: 1, expected: 440 },
];

const results = [];
try {
  await withOfflineRenderPage(async (render) => {
    for (const { name, speed, semitones, channels, expected } of cases) {
      try {
        const result = await render({ seconds: 3, frequency: 440, speed, semitones, channels });
        const problems = [];
        if (!(Math.abs(result.frequency / expected - 1) < 0.01)) problems.push(`frequency ${result.frequency}`);
        if (!result.channelsMatch) problems.push('the channels differ');
        if (!(result.leadingSilence > 0.1)) problems.push(`leading silence ${result.leadingSilence} s`);
        results.push([name, problems.length ? new Error(problems.join(', ')) : null]);
      } catch (error) {
        results.push([name, error]);
      }
    }
  });
} catch (error) {
  results.push(['the worklet renders in Chromium', error]);
}

for (const [name, error] of results) {
  console.log(`${error ? 'FAIL' : 'ok  '} ${name}${error ? `\n     ${error.stack ?? error}` : ''}`);
}
const failed = results.filter(([, error]) => error).length;
console.log(`worklet: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
