// Stems decoded by the page's own FLAC decoder, from files the `flac` and `ffmpeg` command lines
// write here from known samples: every sample must come back (scaled to 16 bits).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { BitWriter, oneFrameFile } from '../../../tests/fixtures/flac-subframes';
import { crc16 } from './flac-frames';
import { decodeStem } from './stem-decoding';

const dir = mkdtempSync(join(tmpdir(), 'kivo-flac-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const RATE = 44_100;

/** Samples of `bits` bits: tones of each channel's own pitch over a little noise, at `level` of full scale. */
function music(frames: number, channels: number, bits: number, level = 0.7): Int32Array {
  const top = 2 ** (bits - 1);
  let seed = 12345;
  const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32) * 2 - 1;
  return Int32Array.from({ length: frames * channels }, (_, i) => {
    const frame = Math.floor(i / channels);
    const pitch = 220 * (1 + (i % channels) / 4);
    const tone = 0.8 * Math.sin((2 * Math.PI * pitch * frame) / RATE) + 0.2 * Math.sin((2 * Math.PI * 3.01 * pitch * frame) / RATE);
    return Math.max(-top, Math.min(top - 1, Math.round(level * top * (0.9 * tone + 0.1 * noise()))));
  });
}

/** White noise over the whole range, which no predictor shrinks. */
function noise(frames: number, channels: number): Int32Array {
  let seed = 99;
  return Int32Array.from({ length: frames * channels }, () => ((seed = (seed * 1664525 + 1013904223) >>> 0) >> 16) | 0);
}

/** Little-endian signed PCM of `bits` bits. */
function raw(samples: Int32Array, bits: number): Uint8Array {
  const width = bits / 8;
  const bytes = new Uint8Array(samples.length * width);
  samples.forEach((value, i) => {
    for (let b = 0; b < width; b++) bytes[i * width + b] = (value >> (8 * b)) & 0xff;
  });
  return bytes;
}

interface Source {
  samples: Int32Array;
  channels: number;
  bits: number;
}

let fileCount = 0;

/** `source` compressed by `flac` with `options`. */
function flac(source: Source, ...options: string[]): Uint8Array {
  const name = join(dir, `${fileCount++}`);
  writeFileSync(`${name}.raw`, raw(source.samples, source.bits));
  const format = ['--force-raw-format', '--endian=little', '--sign=signed', `--channels=${source.channels}`, `--bps=${source.bits}`, `--sample-rate=${RATE}`];
  execFileSync('flac', ['--silent', '--force', ...format, ...options, '-o', `${name}.flac`, `${name}.raw`]);
  return readFileSync(`${name}.flac`);
}

/** `source` (16-bit) compressed by FFmpeg's FLAC encoder with `options`. */
function ffmpeg(source: Source, ...options: string[]): Uint8Array {
  const name = join(dir, `${fileCount++}`);
  writeFileSync(`${name}.raw`, raw(source.samples, 16));
  const input = ['-f', 's16le', '-ar', String(RATE), '-ac', String(source.channels), '-i', `${name}.raw`];
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...input, '-c:a', 'flac', ...options, `${name}.flac`]);
  return readFileSync(`${name}.flac`);
}

/** What the 16-bit store holds for `source`: narrower samples shifted up, wider ones rounded. */
function as16Bits({ samples, bits }: Source): Int16Array {
  if (bits <= 16) return Int16Array.from(samples, (value) => value << (16 - bits));
  const down = bits - 16;
  return Int16Array.from(samples, (value) => Math.min(32767, (value + (1 << (down - 1))) >> down));
}

/** `bytes` as a stream in chunks of 5000 bytes. */
function streamOf(bytes: Uint8Array): ReadableStream<Uint8Array> {
  let at = 0;
  return new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.slice(at, (at += 5000)));
    },
  });
}

const decode = (bytes: Uint8Array) => decodeStem(streamOf(bytes), new AbortController().signal);

/** The first index where `actual` and `expected` differ, or their common length when one is longer; -1 when they agree. */
function firstDifference(actual: ArrayLike<number>, expected: ArrayLike<number>): number {
  for (let i = 0; i < Math.min(actual.length, expected.length); i++) if (actual[i] !== expected[i]) return i;
  return actual.length === expected.length ? -1 : Math.min(actual.length, expected.length);
}

const stereo16 = { samples: music(3 * RATE, 2, 16), channels: 2, bits: 16 };
const mono16 = { samples: music(RATE, 1, 16), channels: 1, bits: 16 };
const quiet = { samples: new Int32Array(2 * 10_000), channels: 2, bits: 16 };
const loud = { samples: noise(20_000, 2), channels: 2, bits: 16 };
// Every sample a multiple of 8: the encoder leaves out three wasted low bits.
const coarse = { samples: music(20_000, 2, 16).map((value) => value & ~7), channels: 2, bits: 16 };

describe('decoding FLAC files of every kind', () => {
  it.each([
    { name: '16-bit stereo as our encoder writes it', source: stereo16, file: () => flac(stereo16, '-5', '--blocksize=4096') },
    { name: 'channels coded independently', source: stereo16, file: () => flac(stereo16, '--no-mid-side') },
    { name: 'the best channel coding of each frame', source: stereo16, file: () => flac(stereo16, '-8', '-m') },
    ...['indep', 'left_side', 'right_side', 'mid_side'].map((mode) => ({
      name: `channels coded as ${mode}`,
      source: stereo16,
      file: () => ffmpeg(stereo16, '-ch_mode', mode),
    })),
    {
      name: 'linear prediction up to order 32, 15-bit coefficients',
      source: stereo16,
      file: () => ffmpeg(stereo16, '-compression_level', '12', '-max_prediction_order', '32', '-lpc_coeff_precision', '15'),
    },
    { name: 'fixed predictors only', source: stereo16, file: () => flac(stereo16, '-1', '--max-lpc-order=0') },
    { name: 'mono', source: mono16, file: () => flac(mono16) },
    { name: '8-bit samples', source: { samples: music(RATE, 2, 8), channels: 2, bits: 8 }, file: (s: Source) => flac(s, '-8') },
    { name: '24-bit samples', source: { samples: music(RATE, 2, 24), channels: 2, bits: 24 }, file: (s: Source) => flac(s, '-8') },
    { name: '24-bit samples at full scale', source: { samples: music(RATE, 2, 24, 1), channels: 2, bits: 24 }, file: (s: Source) => flac(s) },
    { name: 'silence', source: quiet, file: () => flac(quiet) },
    { name: 'white noise', source: loud, file: () => flac(loud) },
    { name: 'wasted low bits', source: coarse, file: () => flac(coarse) },
    {
      name: 'eight channels',
      source: { samples: music(5000, 8, 16), channels: 8, bits: 16 },
      file: (s: Source) => flac(s, '--channel-map=none'),
    },
    { name: 'one short frame', source: { samples: music(100, 2, 16), channels: 2, bits: 16 }, file: (s: Source) => flac(s) },
  ])('$name', async ({ source, file }) => {
    const decoded = await decode(file(source));
    expect(decoded).toMatchObject({ channels: source.channels, frames: source.samples.length / source.channels, sampleRate: RATE });
    expect(firstDifference(decoded!.data, as16Bits(source))).toBe(-1);
  });
});

// Subframes written by hand, of one channel of 8 samples.
const BLOCK = 8;
const FIXED_2 = 0b001010;
const LPC_2 = 0b100001;
const warmUp = [1000, 1010];
const residual = [-5, 20, 3, -1, 0, 7];
const coefficients = [10, -3];

/** A FIXED order 2 subframe whose residual is coded by `code` (method, partition order and partitions). */
const fixed = (code: (writer: BitWriter) => void) => (writer: BitWriter) => {
  writer.put(1, 0).put(6, FIXED_2).put(1, 0).put(16, warmUp[0]).put(16, warmUp[1]);
  code(writer);
};

/** An LPC order 2 subframe of `precision`-bit coefficients shifted by `shift`, with `wasted` low bits left out. */
const lpc =
  ({ precision = 12, shift = 3, wasted = 2, method = 1 } = {}) =>
  (writer: BitWriter) => {
    writer.put(1, 0).put(6, LPC_2).put(1, 1).put(wasted, 1); // wasted bits: unary, less one
    writer.put(16 - wasted, warmUp[0]).put(16 - wasted, warmUp[1]);
    writer.put(4, precision - 1).put(5, shift);
    for (const c of coefficients) writer.put(precision, c);
    writer.put(2, method).put(4, 0).put(5, 17);
    for (const r of residual) writer.rice(17, r);
  };

/** The samples of a subframe of `warmUp`, `residual` and a predictor over the samples before. */
function predicted(predict: (s: number[], i: number) => number, wasted = 0): Int16Array {
  const s = [...warmUp];
  for (const r of residual) s.push(r + predict(s, s.length));
  return Int16Array.from(s, (value) => value * 2 ** wasted);
}
const fixedSamples = predicted((s, i) => 2 * s[i - 1] - s[i - 2]);
const lpcSamples = predicted((s, i) => Math.floor((coefficients[0] * s[i - 1] + coefficients[1] * s[i - 2]) / 8), 2);

describe('subframes no encoder at hand writes', () => {
  it.each([
    {
      name: 'an escape partition of raw 6-bit values beside a Rice partition',
      write: fixed((w) => {
        w.put(2, 0).put(4, 1); // 4-bit parameters, two partitions of 4 samples
        w.put(4, 15).put(5, 6);
        for (const r of residual.slice(0, 2)) w.put(6, r);
        w.put(4, 2);
        for (const r of residual.slice(2)) w.rice(2, r);
      }),
      samples: fixedSamples,
    },
    {
      name: 'an escape partition of 0-bit values (all 0) after 5-bit parameters',
      write: fixed((w) => w.put(2, 1).put(4, 0).put(5, 31).put(5, 0)),
      samples: predicted((s, i) => 2 * s[i - 1] - s[i - 2] - residual[i - 2]),
    },
    { name: 'linear prediction with wasted bits and a 5-bit Rice parameter', write: lpc(), samples: lpcSamples },
  ])('$name', async ({ write, samples }) => {
    const decoded = await decode(oneFrameFile(BLOCK, 1, write));
    expect(decoded?.data).toEqual(samples);
  });

  it.each([
    { name: 'a negative linear prediction shift', write: lpc({ shift: -1 }) },
    { name: 'a coefficient precision of 16 bits', write: lpc({ precision: 16 }) },
    { name: 'a reserved residual coding method', write: lpc({ method: 2 }) },
    { name: 'wasted bits as wide as the samples', write: lpc({ wasted: 16 }) },
    { name: 'a reserved subframe type', write: (w: BitWriter) => w.put(1, 0).put(6, 0b000010).put(1, 0).put(16 * BLOCK, 0) },
    { name: 'a subframe whose first bit is set', write: (w: BitWriter) => w.put(1, 1).put(6, 0).put(1, 0).put(16, 5) },
    { name: 'a fixed predictor of order 5', write: (w: BitWriter) => w.put(1, 0).put(6, 0b001101).put(1, 0).put(16 * BLOCK, 0) },
    { name: 'partitions that do not divide the block', write: fixed((w) => w.put(2, 0).put(4, 4).put(4 * 16, 0)) },
    { name: 'a first partition shorter than the warm-up', write: fixed((w) => w.put(2, 0).put(4, 3).put(4 * 16, 0)) },
    { name: 'a residual that ends before its frame', write: fixed((w) => w.put(2, 0).put(4, 0).put(4, 15).put(5, 0).put(16, 0)) },
    { name: 'a residual longer than its frame', write: fixed((w) => w.put(2, 0).put(4, 0).put(4, 15).put(5, 8)) },
  ])('refuses $name', async ({ write }) => {
    await expect(decode(oneFrameFile(BLOCK, 1, write))).rejects.toThrow('Unable to decode audio data');
  });
});

/** `bytes` with the audio of the frame at `start` (of `length` bytes) zeroed from its middle on, its CRC-16 made to agree. */
function zeroedResidual(bytes: Uint8Array, start: number, length: number): Uint8Array {
  const damaged = bytes.slice();
  const end = start + length - 2;
  damaged.fill(0, start + Math.floor(length / 2), end);
  const crc = crc16(damaged, start, end);
  damaged[end] = crc >> 8;
  damaged[end + 1] = crc & 0xff;
  return damaged;
}

describe('a damaged file', () => {
  const whole = flac(stereo16, '-5', '--blocksize=4096', '--no-seektable', '--no-padding');
  // The first frame follows the 4-byte marker and the 38 bytes of STREAMINFO; the second
  // starts at the next sync code whose header the cutter accepts, found here as FF F8 + 0x01.
  const first = 42;
  const second = whole.findIndex((byte, i) => i > first && byte === 0xff && whole[i + 1] === 0xf8 && whole[i + 4] === 0x01);

  it.each([
    { name: 'cut short', bytes: whole.slice(0, whole.length - 300) },
    { name: 'not FLAC', bytes: new Uint8Array(500).fill(7) },
    { name: 'with a residual that runs past its frame', bytes: zeroedResidual(whole, first, second - first) },
  ])('$name fails with the decoder’s text', async ({ bytes }) => {
    await expect(decode(bytes)).rejects.toThrow('Unable to decode audio data');
  });
});
