// The memory a song's stems take in the page: two 10-minute stereo FLAC stems (made here with
// sox) loaded by the playback engine in Chromium. Reports the size of the stems as the page
// keeps them (16-bit samples), the renderer's resident memory before, at its peak during the
// load, after it (with the song kept) and once unloading has given it back, and the sum over
// all of Chromium's processes.
import { execFile } from 'node:child_process';
import { mkdir, readFile, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { withBuiltPage } from '../tests/browser/built-page.mjs';

const MINUTES = 10;
const MiB = 1024 * 1024;
const stems = {
  // A voice-like tone that comes and goes, and a broadband bed.
  'vocals.flac': ['sine', '220-880', 'tremolo', '3', '80'],
  'instrumental.flac': ['pinknoise', 'vol', '0.3'],
};

async function makeStems(dir) {
  await mkdir(dir, { recursive: true });
  await Promise.all(
    Object.entries(stems).map(([name, effect]) =>
      promisify(execFile)('sox', ['-n', '-r', '44100', '-c', '2', '-b', '16', join(dir, name), 'synth', String(MINUTES * 60), ...effect]),
    ),
  );
}

/** Resident and peak resident memory of a process, bytes. */
async function memoryOf(pid) {
  const status = await readFile(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0) * 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

/**
 * A reading once freed memory has gone back: the decoded buffers are released a little after
 * the collection that drops them. Collects and reads every 300 ms until two readings agree
 * within 1 MiB (at most 10 times).
 */
async function settled(measure, collect) {
  let last = null;
  for (let i = 0; i < 10; i++) {
    await collect();
    const now = await measure();
    if (last && Math.abs(now.renderer - last.renderer) < MiB) return now;
    last = now;
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  return last;
}

/** Starts counting the peak anew (the kernel's clear_refs, for our own processes). */
const resetPeak = (pid) => writeFile(`/proc/${pid}/clear_refs`, '5').catch(() => {});

await withBuiltPage(
  'bench/decode-memory/index.html',
  async ({ page, browser, outDir }) => {
    await makeStems(join(outDir, 'stems'));
    const cdp = await browser.newBrowserCDPSession();
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    const pids = processInfo.map((process) => process.id);
    const renderers = processInfo.filter((process) => process.type === 'renderer').map((process) => process.id);
    const measure = async () => {
      const all = await Promise.all(pids.map(memoryOf));
      const renderer = await Promise.all(renderers.map(memoryOf));
      const sum = (list, key) => list.reduce((total, entry) => total + entry[key], 0);
      return { renderer: sum(renderer, 'rss'), rendererPeak: sum(renderer, 'peak'), all: sum(all, 'rss') };
    };
    const collect = () => page.evaluate(() => globalThis.gc());

    await collect();
    const before = await measure();
    await Promise.all(pids.map(resetPeak));
    const result = await page.evaluate(() => window.loadStems('/stems/vocals.flac', '/stems/instrumental.flac'));
    const during = await measure();
    await collect();
    const kept = await measure();
    await page.evaluate(() => window.unloadStems());
    const unloaded = await settled(measure, collect);

    const flac = (await Promise.all(Object.keys(stems).map((name) => stat(join(outDir, 'stems', name))))).reduce(
      (total, file) => total + file.size,
      0,
    );
    const samples = 2 * Math.round(result.durationSec * 44_100) * 2 * 2;
    const mib = (bytes) => `${(bytes / MiB).toFixed(0).padStart(5)} MiB`;
    const load = (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ');
    console.log(`loading a ${MINUTES}-minute song's two stereo stems in Chromium (${result.sampleRate} Hz context), load average ${load}`);
    console.log(`  FLAC files (both)                   ${mib(flac)}`);
    console.log(`  16-bit samples (both, 44.1 kHz)     ${mib(samples)}`);
    console.log(`  load (fetch, decode, envelopes)     ${result.loadSeconds.toFixed(2).padStart(5)} s`);
    console.log(`  longest main-thread stretch         ${result.longestBusyMs.toFixed(0).padStart(5)} ms`);
    console.log(`  renderer resident before            ${mib(before.renderer)}`);
    console.log(`  renderer peak during the load       ${mib(during.rendererPeak)}  (+${mib(during.rendererPeak - before.renderer).trim()})`);
    console.log(`  renderer resident, song loaded      ${mib(kept.renderer)}  (+${mib(kept.renderer - before.renderer).trim()})`);
    console.log(`  renderer resident after unloading   ${mib(unloaded.renderer)}`);
    console.log(`  all Chromium processes, before      ${mib(before.all)}`);
    console.log(`  all Chromium processes, loaded      ${mib(kept.all)}`);
  },
  { args: ['--js-flags=--expose-gc'] },
);
