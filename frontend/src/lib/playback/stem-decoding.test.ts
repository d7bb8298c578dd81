import { describe, expect, it } from 'vitest';
import { flacFile } from '../../../tests/fixtures/flac-file';
import { PIECE_SECONDS, decodeStem } from './stem-decoding';

const RATE = 100;
const FRAMES = 2 * PIECE_SECONDS * RATE + 200; // two whole pieces of frames of 64, and a short one

const samples = Int16Array.from({ length: FRAMES * 2 }, (_, i) => (i % 2 ? -1 : 1) * ((i * 13) % 30000));
const file = flacFile(samples, { sampleRate: RATE, blockSize: 64 });

/** A stream of `bytes` in chunks of 100 bytes; `pulled` counts the chunks read, `onPull` runs at each. */
function streamOf(bytes: Uint8Array, onPull = () => {}) {
  const state = { pulled: 0, cancelled: false };
  const stream = new ReadableStream<Uint8Array>({
    pull(controller) {
      onPull();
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

/** A byte stream of `bytes` (as Chromium's fetch bodies are), at most 333 bytes a read. */
function byteStreamOf(bytes: Uint8Array): ReadableStream<Uint8Array> {
  let at = 0;
  return new ReadableStream({
    type: 'bytes',
    pull(controller) {
      const request = controller.byobRequest!;
      if (at >= bytes.length) {
        controller.close();
        return request.respond(0);
      }
      const view = new Uint8Array(request.view!.buffer, request.view!.byteOffset, request.view!.byteLength);
      const chunk = bytes.subarray(at, at + Math.min(333, view.length));
      view.set(chunk);
      at += chunk.length;
      request.respond(chunk.length);
    },
  });
}

describe('decoding a stem piece by piece', () => {
  it.each([
    { name: 'chunk by chunk', stream: () => streamOf(file.bytes).stream },
    { name: 'into its own room from a byte stream', stream: () => byteStreamOf(file.bytes) },
  ])('gives back every 16-bit sample at the file’s own rate, read $name', async ({ stream }) => {
    const decoded = await decodeStem(stream(), new AbortController().signal);
    expect(decoded).toMatchObject({ channels: 2, frames: FRAMES, sampleRate: RATE });
    expect(decoded!.data).toEqual(samples);
  });

  it('gives back every sample of a stream that does not tell its length', async () => {
    const unknown = flacFile(samples, { sampleRate: RATE, blockSize: 64, knownLength: false });
    const decoded = await decodeStem(streamOf(unknown.bytes).stream, new AbortController().signal);
    expect(decoded).toMatchObject({ channels: 2, frames: FRAMES, sampleRate: RATE });
    expect(decoded!.data).toEqual(samples);
  });

  it.each([
    { name: 'a file cut short', bytes: file.bytes.slice(0, file.bytes.length - 300) },
    { name: 'a file that is not FLAC', bytes: new Uint8Array(500).fill(7) },
  ])('fails on $name with the decoder’s text', async ({ bytes }) => {
    await expect(decodeStem(streamOf(bytes).stream, new AbortController().signal)).rejects.toThrow('Unable to decode audio data');
  });

  it('answers null once aborted, and stops reading the file', async () => {
    const abort = new AbortController();
    // Aborted once the first piece has been read.
    const { stream, state } = streamOf(file.bytes, () => state.pulled * 100 > file.bytes.length / 2 && abort.abort());
    expect(await decodeStem(stream, abort.signal)).toBeNull();
    expect(state.cancelled).toBe(true);
    expect(state.pulled * 100).toBeLessThan(file.bytes.length);
  });
});
