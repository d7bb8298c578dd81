// A page that decodes a FLAC file the way the playback engine does, piece by piece through the
// browser's own decoder, and the same file whole, so that a test can compare the two.
import { decodeStem } from '../../../src/lib/playback';

export interface DecodeComparison {
  /** Frames of the piece-by-piece decode, or its failure's text. */
  frames: number | string;
  /** Calls of the browser's decoder it made. */
  pieces: number;
  /** Frames of the whole file decoded at once. */
  wholeFrames: number;
  /** The first 16-bit sample index where the two differ; -1 when none does. */
  firstDifference: number;
}

async function compareDecodes(url: string): Promise<DecodeComparison> {
  let pieces = 0;
  let rate = 0;
  const decoderFor = (sampleRate: number) => {
    rate = sampleRate;
    const decoder = new OfflineAudioContext(1, 1, sampleRate);
    return {
      decodeAudioData: (bytes: ArrayBuffer) => {
        pieces += 1;
        return decoder.decodeAudioData(bytes);
      },
    };
  };
  const reply = await fetch(url);
  const decoded = await decodeStem(reply.body!, decoderFor, new AbortController().signal).catch((error: Error) => error.message);
  const bytes = await (await fetch(url)).arrayBuffer();
  const whole = await new OfflineAudioContext(1, 1, rate || 44_100).decodeAudioData(bytes).catch(() => null);
  let firstDifference = -1;
  if (typeof decoded === 'object' && decoded && whole) {
    const channels = [...Array(whole.numberOfChannels).keys()].map((c) => whole.getChannelData(c));
    for (let i = 0; i < decoded.data.length && firstDifference < 0; i++) {
      const expected = Math.round(channels[i % decoded.channels][Math.floor(i / decoded.channels)] * 32768);
      if (decoded.data[i] !== expected) firstDifference = i;
    }
  }
  return {
    frames: typeof decoded === 'object' && decoded ? decoded.frames : String(decoded),
    pieces,
    wholeFrames: whole?.length ?? 0,
    firstDifference,
  };
}

Object.assign(globalThis, { compareDecodes });
document.body.dataset.ready = 'true';
