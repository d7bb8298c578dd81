// A page that decodes a FLAC file the way the playback engine does, piece by piece with the
// page's own decoder, and compares it with the file's samples decoded by the command line.
import { decodeStem } from '../../../src/lib/playback';

export interface DecodeComparison {
  /** Frames of the piece-by-piece decode, or its failure's text. */
  frames: number | string;
  /** Frames of the command line's decode. */
  referenceFrames: number;
  /** The first 16-bit sample index where the two differ; -1 when none does. */
  firstDifference: number;
}

/** Compares the decode of the FLAC file at `url` with the 16-bit little-endian samples at `referenceUrl`. */
async function compareDecodes(url: string, referenceUrl: string): Promise<DecodeComparison> {
  const reply = await fetch(url);
  const decoded = await decodeStem(reply.body!, new AbortController().signal).catch((error: Error) => error.message);
  const reference = new Int16Array(await (await fetch(referenceUrl)).arrayBuffer());
  let firstDifference = -1;
  if (typeof decoded === 'object' && decoded) {
    const length = Math.min(decoded.data.length, reference.length);
    for (let i = 0; i < length && firstDifference < 0; i++) if (decoded.data[i] !== reference[i]) firstDifference = i;
  }
  return {
    frames: typeof decoded === 'object' && decoded ? decoded.frames : String(decoded),
    referenceFrames: reference.length / 2,
    firstDifference,
  };
}

Object.assign(globalThis, { compareDecodes });
document.body.dataset.ready = 'true';
