import { describe, expect, it } from 'vitest';
import { flacFile, frameHeader, readFlacFile, type FlacFileOptions } from '../../../tests/fixtures/flac-file';
import { FlacCutter, FlacFormatError, type FlacPiece } from './flac-frames';

const RATE = 1000;

/** `frames` stereo frames of a slow ramp, left and right apart. */
function ramp(frames: number, channels = 2): Int16Array {
  return Int16Array.from({ length: frames * channels }, (_, i) => ((i * 37) % 20000) - 10000);
}

/** Feeds `bytes` to a cutter of one-second pieces in chunks of `chunk` bytes; copies of the pieces. */
function cut(bytes: Uint8Array, chunk: number): FlacPiece[] {
  const cutter = new FlacCutter(1);
  const pieces: FlacPiece[] = [];
  const keep = (given: FlacPiece[]) => pieces.push(...given.map((piece) => ({ ...piece, bytes: piece.bytes.slice() })));
  for (let at = 0; at < bytes.length; at += chunk) keep(cutter.push(bytes.slice(at, at + chunk)));
  keep(cutter.end());
  return pieces;
}

/** Samples whose audio bytes, in the first frame, hold the whole valid header of the second. */
function withHeaderInside(blockSize: number): Int16Array {
  const samples = ramp(3 * blockSize);
  const header = frameHeader(1, blockSize, 2);
  if (header.length % 2) header.push(0);
  // The left channel's samples of a frame lie one after another in its verbatim subframe.
  for (let i = 0; i < header.length; i += 2) samples[2 * (10 + i / 2)] = ((header[i] << 8) | header[i + 1]) << 16 >> 16;
  samples[2 * 40] = -8; // 0xFFF8, a bare sync code
  return samples;
}

const files: { name: string; samples: Int16Array; options: FlacFileOptions; pieces: number[] }[] = [
  { name: 'several pieces of whole frames', samples: ramp(2560), options: { blockSize: 256 }, pieces: [1024, 1024, 512] },
  { name: 'sync codes and a valid header inside a frame', samples: withHeaderInside(1000), options: { blockSize: 1000 }, pieces: [1000, 1000, 1000] },
  { name: 'one frame', samples: ramp(100), options: { blockSize: 4096 }, pieces: [100] },
  { name: 'frames numbered by sample', samples: ramp(2100), options: { blockSize: 700, variableBlockSize: true }, pieces: [1400, 700] },
  { name: 'no length in STREAMINFO', samples: ramp(1500), options: { blockSize: 500, knownLength: false }, pieces: [1000, 500] },
  { name: 'one channel', samples: ramp(1200, 1), options: { blockSize: 600, channels: 1 }, pieces: [1200] },
];

describe('cutting a FLAC stream into pieces', () => {
  it.each(files.flatMap((file) => [1, 7, 1000, 1 << 20].map((chunk) => ({ ...file, chunk }))))(
    '$name, fed $chunk bytes at a time',
    ({ samples, options, pieces, chunk }) => {
      const file = flacFile(samples, { sampleRate: RATE, ...options });
      const cutPieces = cut(file.bytes, chunk);
      expect(cutPieces.map((piece) => piece.frames)).toEqual(pieces);

      const channels = options.channels ?? 2;
      const head = file.bytes.slice(0, file.frameStarts[0]);
      let frame = 0;
      for (const piece of cutPieces) {
        // Each piece is whole frames: behind the file's header they decode to its samples.
        const decoded = readFlacFile(Uint8Array.from([...head, ...piece.bytes]));
        expect(decoded.samples).toEqual(samples.slice(frame * channels, (frame + piece.frames) * channels));
        // Its frames are the file's frames, byte for byte, and it tells where each starts.
        const blockSize = options.blockSize ?? 4096;
        const first = frame / blockSize;
        const last = Math.ceil((frame + piece.frames) / blockSize);
        expect(piece.bytes).toEqual(file.bytes.slice(file.frameStarts[first], file.frameStarts[last]));
        expect(piece.frameStarts).toEqual(file.frameStarts.slice(first, last + 1).map((start) => start - file.frameStarts[first]));
        frame += piece.frames;
      }
      expect(frame * channels).toBe(samples.length);
    },
  );
});

it('the file with a header inside a frame holds that header twice', () => {
  const bytes = flacFile(withHeaderInside(1000), { sampleRate: RATE, blockSize: 1000 }).bytes;
  const header = frameHeader(1, 1000, 2).join(',');
  const text = [...bytes].join(',');
  expect(text.split(header).length - 1).toBe(2);
});

describe('a stream the cutter refuses', () => {
  const whole = flacFile(ramp(2560), { sampleRate: RATE, blockSize: 256 });
  const [first, second, , , , , , , , last] = whole.frameStarts;
  it.each([
    { name: 'not FLAC', bytes: new TextEncoder().encode('RIFF\0\0\0\0WAVEfmt ') },
    { name: 'nothing', bytes: new Uint8Array(0) },
    { name: 'cut inside the metadata', bytes: whole.bytes.slice(0, 20) },
    { name: 'cut before the first frame', bytes: whole.bytes.slice(0, first) },
    { name: 'cut inside a middle frame', bytes: whole.bytes.slice(0, second + 100) },
    { name: 'cut inside the last frame', bytes: whole.bytes.slice(0, whole.bytes.length - 1) },
    { name: 'cut at a frame boundary, short of its length', bytes: whole.bytes.slice(0, last) },
    { name: 'a frame header changed', bytes: whole.bytes.map((byte, i) => (i === second + 2 ? byte ^ 0x10 : byte)) },
  ])('$name', ({ bytes }) => {
    expect(() => cut(bytes, 64)).toThrow(FlacFormatError);
    expect(() => cut(bytes, 64)).toThrow('Unable to decode audio data');
  });
});
