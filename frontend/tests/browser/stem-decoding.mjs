// Stems decoded piece by piece in Chromium by the page's own decoder: a FLAC file as sox
// compresses it gives exactly the samples sox decodes from it, and a copy cut short fails with
// the decoder's text. (Chromium's own decodeAudioData is not a reference: it puts a few samples
// of some files off by a fraction.)
import { execFile } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { withBuiltPage } from './built-page.mjs';

const SECONDS = 50; // ten pieces

const results = [];
const check = (name, problems) => results.push([name, problems.length ? new Error(problems.join(', ')) : null]);
try {
  await withBuiltPage('tests/browser/stem-decoding/index.html', async ({ page, outDir }) => {
    const file = join(outDir, 'stem.flac');
    await promisify(execFile)('sox', ['-n', '-r', '44100', '-c', '2', '-b', '16', file, 'synth', String(SECONDS), 'pinknoise', 'vol', '0.5']);
    await promisify(execFile)('sox', [file, '-t', 'raw', '-e', 'signed', '-b', '16', '-L', join(outDir, 'stem.raw')]);
    const bytes = await readFile(file);
    await writeFile(join(outDir, 'cut.flac'), bytes.subarray(0, bytes.length - 5000));

    const whole = await page.evaluate(() => window.compareDecodes('/stem.flac', '/stem.raw'));
    const problems = [];
    if (whole.frames !== SECONDS * 44_100) problems.push(`${whole.frames} frames`);
    if (whole.referenceFrames !== whole.frames) problems.push(`sox decodes ${whole.referenceFrames} frames`);
    if (whole.firstDifference !== -1) problems.push(`sample ${whole.firstDifference} differs`);
    check('a compressed FLAC file decodes piece by piece to the samples sox decodes', problems);

    const cut = await page.evaluate(() => window.compareDecodes('/cut.flac', '/stem.raw'));
    check('a file cut short fails with the decoder text', cut.frames === 'Unable to decode audio data' ? [] : [`it gave ${cut.frames}`]);
  });
} catch (error) {
  results.push(['the page decodes in Chromium', error]);
}

for (const [name, error] of results) {
  console.log(`${error ? 'FAIL' : 'ok  '} ${name}${error ? `\n     ${error.stack ?? error}` : ''}`);
}
const failed = results.filter(([, error]) => error).length;
console.log(`stem decoding: ${results.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
