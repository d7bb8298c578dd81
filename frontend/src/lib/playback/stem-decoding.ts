// A stem file decoded piece by piece as its bytes arrive, straight into its 16-bit samples:
// never the whole file's bytes, and no floating-point copy of its audio, are held.
import { FlacDecoder } from './flac-decoder';
import { FlacCutter } from './flac-frames';
import { StemSamplesWriter, type StemSamples } from './stem-samples';

/** Audio per piece decoded before the page may draw again, seconds. */
export const PIECE_SECONDS = 20;

/** Resolves in a task of its own, after what the page had waiting (drawing, input). */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * The samples of the FLAC stream `body`. Answers null once `signal` is aborted; fails with
 * "Unable to decode audio data" for a stream that is not FLAC, is cut short or is damaged.
 */
export async function decodeStem(body: ReadableStream<Uint8Array>, signal: AbortSignal): Promise<StemSamples | null> {
  const reader = body.getReader();
  const cutter = new FlacCutter(PIECE_SECONDS);
  let decoder: FlacDecoder | null = null;
  let writer: StemSamplesWriter | null = null;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (signal.aborted) return null;
      const pieces = done ? cutter.end() : cutter.push(value);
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
    reader.cancel().catch(() => {});
  }
}
