// A FLAC stream cut at frame boundaries into pieces of whole frames, decoded one at a time. A
// frame ends where the next frame's header starts: a header whose sync code, fields and CRC-8
// agree, whose number follows the frame before, and before which that frame's CRC-16 holds, so
// that sync-like bytes inside a frame's audio never cut it.

/** What a stem's stream holds, from its STREAMINFO. */
export interface FlacInfo {
  sampleRate: number;
  channels: number;
  bitsPerSample: number;
  /** Frames of audio in the whole stream; 0 when the encoder did not know. */
  totalFrames: number;
}

/** One FLAC frame's header. */
export interface FrameHeader {
  /** Audio frames (samples per channel) in this FLAC frame. */
  blockSize: number;
  /** The frame number (fixed block size) or the first sample's number (variable). */
  number: number;
  variableBlockSize: boolean;
  channels: number;
  /** 0–7 one subframe per channel; 8 left and side, 9 side and right, 10 mid and side. */
  assignment: number;
  /** Bits per sample; 0 when the STREAMINFO gives them. */
  bitsPerSample: number;
  /** Bytes of the header, CRC-8 included. */
  length: number;
}

/** A piece ready for the decoder, and the audio frames it holds. */
export interface FlacPiece {
  /** Its whole FLAC frames: a view of the cutter's bytes, good until the cutter is fed again. */
  bytes: Uint8Array;
  frames: number;
  /** Where in `bytes` each FLAC frame starts, and where the last one ends. */
  frameStarts: number[];
}

/** The text of a stream that cannot be decoded, the same as the browser's decoder gives. */
export const UNDECODABLE = 'Unable to decode audio data';

export class FlacFormatError extends Error {
  constructor() {
    super(UNDECODABLE);
    this.name = 'EncodingError';
  }
}

const STREAMINFO_LENGTH = 34;
const MARKER = [0x66, 0x4c, 0x61, 0x43]; // "fLaC"

const CRC8 = new Uint8Array(256);
const CRC16 = new Uint16Array(256);
for (let i = 0; i < 256; i++) {
  let c8 = i;
  let c16 = i << 8;
  for (let bit = 0; bit < 8; bit++) {
    c8 = c8 & 0x80 ? ((c8 << 1) ^ 0x07) & 0xff : (c8 << 1) & 0xff;
    c16 = c16 & 0x8000 ? ((c16 << 1) ^ 0x8005) & 0xffff : (c16 << 1) & 0xffff;
  }
  CRC8[i] = c8;
  CRC16[i] = c16;
}

/** CRC-8 (polynomial 0x07) of bytes [from, to), as frame headers carry it. */
export function crc8(bytes: Uint8Array, from: number, to: number): number {
  let crc = 0;
  for (let i = from; i < to; i++) crc = CRC8[crc ^ bytes[i]];
  return crc;
}

/** CRC-16 (polynomial 0x8005) of bytes [from, to), as frame footers carry it. */
export function crc16(bytes: Uint8Array, from: number, to: number): number {
  let crc = 0;
  for (let i = from; i < to; i++) crc = ((crc << 8) & 0xffff) ^ CRC16[(crc >> 8) ^ bytes[i]];
  return crc;
}

/**
 * The stream's STREAMINFO and where its audio starts, once `bytes` holds all metadata blocks;
 * null while more bytes are needed. Throws FlacFormatError when the bytes are not FLAC.
 */
export function readFlacHeader(bytes: Uint8Array): { info: FlacInfo; audioStart: number } | null {
  for (let i = 0; i < MARKER.length && i < bytes.length; i++) if (bytes[i] !== MARKER[i]) throw new FlacFormatError();
  let at = MARKER.length;
  let info: FlacInfo | null = null;
  for (;;) {
    if (bytes.length < at + 4) return null;
    const last = (bytes[at] & 0x80) !== 0;
    const type = bytes[at] & 0x7f;
    const length = (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    const body = at + 4;
    if (type === 0) {
      if (info || length !== STREAMINFO_LENGTH) throw new FlacFormatError();
      if (bytes.length < body + length) return null;
      info = parseStreamInfo(bytes.subarray(body, body + length));
    } else if (!info) {
      throw new FlacFormatError(); // STREAMINFO comes first
    }
    at = body + length;
    if (last) return bytes.length < at ? null : { info, audioStart: at };
  }
}

function parseStreamInfo(streamInfo: Uint8Array): FlacInfo {
  const b = streamInfo;
  const sampleRate = (b[10] << 12) | (b[11] << 4) | (b[12] >> 4);
  const channels = ((b[12] >> 1) & 0x07) + 1;
  const bitsPerSample = (((b[12] & 0x01) << 4) | (b[13] >> 4)) + 1;
  const totalFrames = (b[13] & 0x0f) * 2 ** 32 + b[14] * 2 ** 24 + ((b[15] << 16) | (b[16] << 8) | b[17]);
  if (sampleRate === 0) throw new FlacFormatError();
  return { sampleRate, channels, bitsPerSample, totalFrames };
}

const SAMPLE_BITS = [0, 8, 12, 0, 16, 20, 24, 32];
const SAMPLE_RATE_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 0];

/**
 * The frame header starting at `at`, or null when the bytes there are not a valid header of a
 * stream of `channels` channels (or run out before its end).
 */
export function frameHeaderAt(bytes: Uint8Array, at: number, channels: number): FrameHeader | null {
  if (at + 5 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xfe) !== 0xf8) return null;
  const blockCode = bytes[at + 2] >> 4;
  const rateCode = bytes[at + 2] & 0x0f;
  const assignment = bytes[at + 3] >> 4;
  const sizeCode = (bytes[at + 3] >> 1) & 0x07;
  if (blockCode === 0 || rateCode === 15 || assignment > 10 || sizeCode === 3 || (bytes[at + 3] & 0x01) !== 0) return null;
  const frameChannels = assignment < 8 ? assignment + 1 : 2;
  if (frameChannels !== channels) return null;

  // The frame or sample number, UTF-8 coded in up to 7 bytes.
  let i = at + 4;
  const lead = bytes[i++];
  let extra = 0;
  if (lead >= 0x80) {
    if (lead >= 0xc0 && lead < 0xe0) extra = 1;
    else if (lead >= 0xe0 && lead < 0xf0) extra = 2;
    else if (lead >= 0xf0 && lead < 0xf8) extra = 3;
    else if (lead >= 0xf8 && lead < 0xfc) extra = 4;
    else if (lead >= 0xfc && lead < 0xfe) extra = 5;
    else if (lead === 0xfe) extra = 6;
    else return null;
  }
  let number = extra === 0 ? lead : lead & (0x3f >> extra);
  if (i + extra > bytes.length) return null;
  for (let k = 0; k < extra; k++) {
    const next = bytes[i++];
    if ((next & 0xc0) !== 0x80) return null;
    number = number * 64 + (next & 0x3f);
  }

  let blockSize: number;
  if (blockCode === 1) blockSize = 192;
  else if (blockCode <= 5) blockSize = 576 << (blockCode - 2);
  else if (blockCode === 6) {
    if (i + 1 > bytes.length) return null;
    blockSize = bytes[i++] + 1;
  } else if (blockCode === 7) {
    if (i + 2 > bytes.length) return null;
    blockSize = ((bytes[i] << 8) | bytes[i + 1]) + 1;
    i += 2;
  } else blockSize = 256 << (blockCode - 8);
  i += SAMPLE_RATE_EXTRA[rateCode];
  if (i + 1 > bytes.length || crc8(bytes, at, i) !== bytes[i]) return null;
  return {
    blockSize,
    number,
    variableBlockSize: (bytes[at + 1] & 0x01) === 1,
    channels: frameChannels,
    assignment,
    bitsPerSample: SAMPLE_BITS[sizeCode],
    length: i + 1 - at,
  };
}

/** Whether `next` is the frame that follows `previous` in the same stream. */
function follows(previous: FrameHeader, next: FrameHeader): boolean {
  if (next.variableBlockSize !== previous.variableBlockSize) return false;
  return next.number === previous.number + (previous.variableBlockSize ? previous.blockSize : 1);
}

/** Whether bytes [start, end) are one whole frame with header `header`: its CRC-16 holds. */
function wholeFrame(bytes: Uint8Array, start: number, end: number, header: FrameHeader): boolean {
  if (end - start < header.length + 2) return false;
  return crc16(bytes, start, end - 2) === ((bytes[end - 2] << 8) | bytes[end - 1]);
}

/**
 * Cuts a FLAC stream, fed in chunks of any size, into pieces of at least `pieceSeconds` of
 * audio (the last piece may hold less). `push` answers the pieces a chunk completed; `end`
 * answers the last one and throws FlacFormatError for a stream that is not FLAC or ends
 * inside a frame or short of the length its STREAMINFO gives.
 */
export class FlacCutter {
  /** Bytes received and not yet given out; `pending` is its filled part. */
  private store = new Uint8Array(1 << 16);
  private pending = this.store.subarray(0, 0);
  private info: FlacInfo | null = null;
  /** In `pending`: the first frame not yet given out, the current frame, where to look next. */
  private pieceStart = 0;
  private frameStart = 0;
  private searchFrom = 0;
  private frame: FrameHeader | null = null;
  private pieceFrames = 0;
  /** Bytes of each whole frame of the piece being gathered. */
  private frameLengths: number[] = [];
  private framesGiven = 0;
  private targetFrames = 0;

  constructor(private readonly pieceSeconds: number) {}

  /** The stream's STREAMINFO, once its header has arrived. */
  get streamInfo(): FlacInfo | null {
    return this.info;
  }

  push(chunk: Uint8Array): FlacPiece[] {
    const room = this.room(chunk.length);
    room.set(chunk);
    return this.filled(room.subarray(0, chunk.length));
  }

  /**
   * Room after the bytes kept, for `size` bytes or more: a reader fills its start and hands that
   * to `filled`, in the same buffer or (as a byte stream's reader does) moved to a new one.
   */
  room(size: number): Uint8Array<ArrayBuffer> {
    // Bytes already given out make room for the new ones.
    const kept = this.pending.length - this.pieceStart;
    if (kept + size > this.store.length) {
      const grown = new Uint8Array(Math.max(2 * this.store.length, kept + size));
      grown.set(this.pending.subarray(this.pieceStart));
      this.store = grown;
    } else if (this.pieceStart > 0) {
      this.store.copyWithin(0, this.pieceStart, this.pending.length);
    }
    this.pending = this.store.subarray(0, kept);
    this.frameStart -= this.pieceStart;
    this.searchFrom -= this.pieceStart;
    this.pieceStart = 0;
    return this.store.subarray(kept);
  }

  /** The pieces completed by `filled`, the start of the last `room` filled with new bytes. */
  filled(filled: Uint8Array<ArrayBuffer>): FlacPiece[] {
    if (filled.buffer !== this.store.buffer) this.store = new Uint8Array(filled.buffer);
    this.pending = this.store.subarray(0, filled.byteOffset + filled.length);
    if (!this.info) {
      const header = readFlacHeader(this.pending);
      if (!header) return [];
      this.info = header.info;
      this.targetFrames = Math.max(1, Math.round(this.pieceSeconds * header.info.sampleRate));
      this.pieceStart = this.frameStart = this.searchFrom = header.audioStart;
    }
    const pieces: FlacPiece[] = [];
    while (this.advance(false)) {
      if (this.pieceFrames >= this.targetFrames) pieces.push(this.takePiece(this.frameStart));
    }
    return pieces;
  }

  end(): FlacPiece[] {
    const pieces: FlacPiece[] = [];
    const info = this.info;
    if (!info) throw new FlacFormatError();
    while (this.advance(true)) {
      if (this.pieceFrames >= this.targetFrames) pieces.push(this.takePiece(this.frameStart));
    }
    if (!this.frame) throw new FlacFormatError();
    // The last frame runs to the end of the stream; its CRC-16 tells whether it is whole.
    const frameEnd = this.pending.length;
    if (!wholeFrame(this.pending, this.frameStart, frameEnd, this.frame)) throw new FlacFormatError();
    this.pieceFrames += this.frame.blockSize;
    this.frameLengths.push(frameEnd - this.frameStart);
    pieces.push(this.takePiece(frameEnd));
    if (info.totalFrames !== 0 && this.framesGiven !== info.totalFrames) throw new FlacFormatError();
    return pieces;
  }

  /**
   * Finds the start of the frame after the current one; false when more bytes are needed (or,
   * once the stream has `ended`, when the current frame is the last).
   */
  private advance(ended: boolean): boolean {
    const info = this.info!;
    const bytes = this.pending;
    if (!this.frame) {
      // The audio starts with a frame, right after the metadata.
      const first = frameHeaderAt(bytes, this.frameStart, info.channels);
      if (!first) {
        if (ended || bytes.length - this.frameStart >= 32) throw new FlacFormatError();
        return false;
      }
      this.frame = first;
      this.searchFrom = this.frameStart + first.length;
    }
    const current = this.frame;
    for (let at = bytes.indexOf(0xff, this.searchFrom); at !== -1; at = bytes.indexOf(0xff, at + 1)) {
      const next = frameHeaderAt(bytes, at, info.channels);
      if (next && follows(current, next) && wholeFrame(bytes, this.frameStart, at, current)) {
        this.pieceFrames += current.blockSize;
        this.frameLengths.push(at - this.frameStart);
        this.frame = next;
        this.frameStart = at;
        this.searchFrom = at + next.length;
        return true;
      }
      // A header cut by the chunk's end is looked at again with more bytes.
      if (!next && !ended && bytes.length - at < 24) {
        this.searchFrom = at;
        return false;
      }
    }
    this.searchFrom = bytes.length;
    return false;
  }

  private takePiece(end: number): FlacPiece {
    const frameStarts = [0];
    for (const length of this.frameLengths) frameStarts.push(frameStarts[frameStarts.length - 1] + length);
    const piece = { bytes: this.pending.subarray(this.pieceStart, end), frames: this.pieceFrames, frameStarts };
    this.framesGiven += this.pieceFrames;
    this.pieceFrames = 0;
    this.frameLengths = [];
    this.pieceStart = end;
    return piece;
  }
}
