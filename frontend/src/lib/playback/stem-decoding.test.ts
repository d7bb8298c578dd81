import { describe, expect, it } from 'vitest';
import { FakeAudioContext, FakeBuffer } from '../../../tests/fixtures/fake-audio';
import { flacFile } from '../../../tests/fixtures/flac-file';
import { PIECE_SECONDS, decodeStem, type PieceDecoder } from './stem-decoding';

const RATE = 100;
const FRAMES = 2 * PIECE_SECONDS * RATE + 200; // two whole pieces of 32 frames of 64, and a short one

const samples = Int16Array.from({ length: FRAMES * 2 }, (_, i) => (i % 2 ? -1 : 1) * ((i * 13) % 30000));
const file = flacFile(samples, { sampleRate: RATE, blockSize: 64 });

/** A stream of `bytes` in chunks of 100 bytes; `pulled` counts the chunks read. */
function streamOf(bytes: Uint8Array) {
  const state = { pulled: 0, cancelled: false };
  const stream = new ReadableStream<Uint8Array>({
    pull(controller) {
      const at = state.pulled++ * 100;
      if (at >= bytes.length) controller.close();
      else controller.enqueue(bytes.slice(at, at + 100));
    },
    cancel() {
      state.cancelled = true;
    },
  });
  return { stream, state };
}

/** The fake context's decoder, with the rates asked for and the lengths it decoded. */
function decoder() {
  const ctx = new FakeAudioContext();
  const record = { rates: [] as number[], lengths: [] as number[] };
  const make = (rate: number): PieceDecoder => {
    record.rates.push(rate);
    return {
      decodeAudioData: async (bytes) => {
        const buffer = await ctx.decodeAudioData(bytes);
        record.lengths.push(buffer.length);
        return buffer;
      },
    };
  };
  return { make, record };
}

describe('decoding a stem piece by piece', () => {
  it('gives back every 16-bit sample, decoded in pieces at the file’s own rate', async () => {
    const { make, record } = decoder();
    const decoded = await decodeStem(streamOf(file.bytes).stream, make, new AbortController().signal);
    expect(decoded).toMatchObject({ channels: 2, frames: FRAMES, sampleRate: RATE });
    expect(decoded!.data).toEqual(samples);
    expect(record.rates).toEqual([RATE]);
    expect(record.lengths.length).toBe(3);
    expect(record.lengths.slice(0, 2).every((length) => length >= PIECE_SECONDS * RATE)).toBe(true);
  });

  it.each([
    { name: 'a file cut short', bytes: file.bytes.slice(0, file.bytes.length - 300), decode: undefined },
    { name: 'a file that is not FLAC', bytes: new Uint8Array(500).fill(7), decode: undefined },
    {
      name: 'a piece decoded to another length',
      bytes: file.bytes,
      decode: async () => new FakeBuffer(2, 10, RATE),
    },
  ])('fails on $name with the decoder’s text', async ({ bytes, decode }) => {
    const { make } = decoder();
    const decoderFor = decode ? () => ({ decodeAudioData: decode }) : make;
    await expect(decodeStem(streamOf(bytes).stream, decoderFor, new AbortController().signal)).rejects.toThrow(
      'Unable to decode audio data',
    );
  });

  it('passes the decoder’s own failure on', async () => {
    const failing = () => ({ decodeAudioData: () => Promise.reject(new DOMException('no decoder', 'EncodingError')) });
    await expect(decodeStem(streamOf(file.bytes).stream, failing, new AbortController().signal)).rejects.toThrow('no decoder');
  });

  it('answers null once aborted, and stops reading the file', async () => {
    const abort = new AbortController();
    const { stream, state } = streamOf(file.bytes);
    const { make } = decoder();
    const aborting = (rate: number): PieceDecoder => ({
      decodeAudioData: (bytes) => {
        abort.abort();
        return make(rate).decodeAudioData(bytes);
      },
    });
    expect(await decodeStem(stream, aborting, abort.signal)).toBeNull();
    expect(state.cancelled).toBe(true);
    expect(state.pulled * 100).toBeLessThan(file.bytes.length);
  });
});
