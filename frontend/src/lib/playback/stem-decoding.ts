// A stem file decoded piece by piece as its bytes arrive, straight into its 16-bit samples:
// never the whole file's bytes, and no floating-point copy of its audio, are held.
import { FlacDecoder } from './flac-decoder';
import { FlacCutter, type FlacPiece } from './flac-frames';
import { nextTask } from './next-task';
import { StemSamplesWriter, type StemSamples } from './stem-samples';

/** Audio per piece decoded before the page may draw again, seconds. */
export const PIECE_SECONDS = 5;

/** Bytes asked of a byte stream at a time. */
const READ_BYTES = 1 << 16;

/**
 * Feeds `body` to `cutter`, one read at a time: answers the pieces each read completed, and null
 * after the end. A byte stream (Chromium's fetch bodies) is read straight into the cutter's room,
 * which leaves no chunks behind for the garbage collector; other streams chunk by chunk.
 */
function feed(body: ReadableStream<Uint8Array>, cutter: FlacCutter) {
  let bytes: ReadableStreamBYOBReader | null = null;
  try {
    bytes = body.getReader({ mode: 'byob' });
  } catch {
    // Not a byte stream.
  }
  const chunks = bytes ? null : body.getReader();
  const read = async (): Promise<FlacPiece[] | null> => {
    if (bytes) {
      const { done, value } = await bytes.read(cutter.room(READ_BYTES));
      const pieces = value ? cutter.filled(value as Uint8Array<ArrayBuffer>) : [];
      return done ? null : pieces;
    }
    const { done, value } = await chunks!.read();
    return done ? null : cutter.push(value);
  };
  return { read, cancel: () => (bytes ?? chunks)!.cancel().catch(() => {}) };
}

/**
 * The samples of the FLAC stream `body`. Answers null once `signal` is aborted; fails with
 * "Unable to decode audio data" for a stream that is not FLAC, is cut short or is damaged.
 */
export async function decodeStem(body: ReadableStream<Uint8Array>, signal: AbortSignal): Promise<StemSamples | null> {
  const cutter = new FlacCutter(PIECE_SECONDS);
  const reader = feed(body, cutter);
  let decoder: FlacDecoder | null = null;
  let writer: StemSamplesWriter | null = null;
  try {
    for (;;) {
      const read = await reader.read();
      if (signal.aborted) return null;
      const done = read === null;
      const pieces = read ?? cutter.end();
      const info = cutter.streamInfo;
      for (const piece of pieces) {
        const pieceDecoder = (decoder ??= new FlacDecoder(info!));
        writer ??= new StemSamplesWriter(info!.channels, info!.sampleRate, info!.totalFrames);
        writer.append(piece.frames, (data, at) => pieceDecoder.decodePiece(piece, data, at));
        await nextTask();
        if (signal.aborted) return null;
      }
      if (done) return writer!.finish();
    }
  } finally {
    reader.cancel();
  }
}
