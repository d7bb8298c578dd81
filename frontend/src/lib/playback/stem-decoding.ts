// A stem file decoded piece by piece as its bytes arrive: never the whole file's bytes, and
// never more than one piece as floats, are held at once.
import { FlacCutter, FlacFormatError } from './flac-frames';
import { StemSamplesWriter, type StemSamples } from './stem-samples';
import type { AudioBufferLike } from './audio';

/** Audio per piece handed to the decoder, seconds. */
export const PIECE_SECONDS = 20;

/** Decodes whole small audio files at one sample rate. */
export interface PieceDecoder {
  decodeAudioData(bytes: ArrayBuffer): Promise<AudioBufferLike>;
}

/**
 * The samples of the FLAC stream `body`, each piece decoded by a decoder made for the stream's
 * rate. Answers null once `signal` is aborted; fails with the decoder's text, or with
 * "Unable to decode audio data" for a stream that is not FLAC, is cut short, or whose pieces
 * decode to another length than their frames give.
 */
export async function decodeStem(
  body: ReadableStream<Uint8Array>,
  decoderFor: (sampleRate: number) => PieceDecoder,
  signal: AbortSignal,
): Promise<StemSamples | null> {
  const reader = body.getReader();
  const cutter = new FlacCutter(PIECE_SECONDS);
  let decoder: PieceDecoder | null = null;
  let writer: StemSamplesWriter | null = null;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (signal.aborted) return null;
      const pieces = done ? cutter.end() : cutter.push(value);
      const info = cutter.streamInfo;
      for (const piece of pieces) {
        decoder ??= decoderFor(info!.sampleRate);
        writer ??= new StemSamplesWriter(info!.channels, info!.sampleRate, info!.totalFrames);
        const decoded = await decoder.decodeAudioData(piece.bytes.buffer);
        if (signal.aborted) return null;
        if (decoded.length !== piece.frames) throw new FlacFormatError();
        writer.append(decoded);
      }
      if (done) return writer!.finish();
    }
  } finally {
    reader.cancel().catch(() => {});
  }
}

