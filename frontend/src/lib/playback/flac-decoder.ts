// FLAC frames decoded straight into a stem's 16-bit samples (channels interleaved), with no
// floating-point audio in between. Any frame FLAC allows of 1–8 channels and 4–24 bits per
// sample decodes; anything malformed throws FlacFormatError.
import { BitReader } from './flac-bits';
import { FlacFormatError, frameHeaderAt, type FlacInfo, type FlacPiece } from './flac-frames';

const LEFT_SIDE = 8;
const SIDE_RIGHT = 9;
const MID_SIDE = 10;

export class FlacDecoder {
  /** One channel's samples of the current frame, before decorrelation. */
  private readonly channelSamples: Int32Array[];
  private readonly coefficients = new Int32Array(32);

  constructor(private readonly info: FlacInfo) {
    this.channelSamples = Array.from({ length: info.channels }, () => new Int32Array(0));
  }

  /** Decodes the frames of `piece` into `out` from sample `at`. */
  decodePiece(piece: FlacPiece, out: Int16Array, at: number): void {
    const { frameStarts } = piece;
    let sample = at;
    for (let i = 0; i + 1 < frameStarts.length; i++) {
      sample += this.decodeFrame(piece.bytes, frameStarts[i], frameStarts[i + 1], out, sample);
    }
    if (sample - at !== piece.frames * this.info.channels) throw new FlacFormatError();
  }

  /**
   * Decodes the frame in bytes [start, end), its CRC-16 included, into `out` from sample `at`;
   * answers the samples written.
   */
  decodeFrame(bytes: Uint8Array, start: number, end: number, out: Int16Array, at: number): number {
    const { channels } = this.info;
    const header = frameHeaderAt(bytes, start, channels);
    if (!header) throw new FlacFormatError();
    const { blockSize, assignment } = header;
    const bitsPerSample = header.bitsPerSample || this.info.bitsPerSample;
    if (bitsPerSample < 4 || bitsPerSample > 24 || at + blockSize * channels > out.length) throw new FlacFormatError();
    const reader = new BitReader(bytes, start + header.length, end - 2);
    for (let c = 0; c < channels; c++) {
      // The side channel carries the difference of two channels: one bit wider.
      const side = (assignment === LEFT_SIDE || assignment === MID_SIDE) ? c === 1 : assignment === SIDE_RIGHT && c === 0;
      if (this.channelSamples[c].length < blockSize) this.channelSamples[c] = new Int32Array(blockSize);
      this.readSubframe(reader, this.channelSamples[c], blockSize, bitsPerSample + (side ? 1 : 0));
    }
    if (!reader.alignedAtEnd()) throw new FlacFormatError();
    this.write(out, at, blockSize, assignment, bitsPerSample);
    return blockSize * channels;
  }

  private readSubframe(reader: BitReader, samples: Int32Array, blockSize: number, bitsPerSample: number): void {
    if (reader.bits(1) !== 0) throw new FlacFormatError();
    const type = reader.bits(6);
    // Wasted bits: low bits that are zero in every sample of the subframe.
    const wasted = reader.bits(1) ? reader.unary() + 1 : 0;
    if (wasted >= bitsPerSample) throw new FlacFormatError();
    const bits = bitsPerSample - wasted;
    if (type === 0) {
      samples.fill(reader.signed(bits), 0, blockSize);
    } else if (type === 1) {
      for (let i = 0; i < blockSize; i++) samples[i] = reader.signed(bits);
    } else if (type >= 8 && type <= 12) {
      const order = type - 8;
      this.readWarmUp(reader, samples, order, blockSize, bits);
      this.readResidual(reader, samples, order, blockSize);
      restoreFixed(samples, order, blockSize);
    } else if (type >= 32) {
      const order = type - 31;
      this.readWarmUp(reader, samples, order, blockSize, bits);
      const precision = reader.bits(4) + 1;
      const shift = reader.signed(5);
      if (precision === 16 || shift < 0) throw new FlacFormatError();
      for (let j = 0; j < order; j++) this.coefficients[j] = reader.signed(precision);
      this.readResidual(reader, samples, order, blockSize);
      restoreLpc(samples, this.coefficients, order, precision, shift, bits, blockSize);
    } else {
      throw new FlacFormatError(); // a reserved subframe type
    }
    if (wasted) for (let i = 0; i < blockSize; i++) samples[i] <<= wasted;
  }

  private readWarmUp(reader: BitReader, samples: Int32Array, order: number, blockSize: number, bits: number): void {
    if (order > blockSize) throw new FlacFormatError();
    for (let i = 0; i < order; i++) samples[i] = reader.signed(bits);
  }

  /** The residual after `order` warm-up samples, in `samples` from there on. */
  private readResidual(reader: BitReader, samples: Int32Array, order: number, blockSize: number): void {
    const method = reader.bits(2);
    if (method > 1) throw new FlacFormatError();
    const parameterBits = method === 0 ? 4 : 5;
    const escape = method === 0 ? 15 : 31;
    const partitionOrder = reader.bits(4);
    const partitionSize = blockSize >> partitionOrder;
    if (partitionSize << partitionOrder !== blockSize || partitionSize < order) throw new FlacFormatError();
    let i = order;
    for (let p = 0; p < 1 << partitionOrder; p++) {
      const end = (p + 1) * partitionSize;
      const parameter = reader.bits(parameterBits);
      if (parameter === escape) {
        const raw = reader.bits(5);
        for (; i < end; i++) samples[i] = reader.signed(raw);
      } else {
        reader.rice(samples, i, end, parameter);
        i = end;
      }
    }
  }

  /**
   * The frame's channels into `out`, interleaved. The store holds 16 bits: narrower samples are
   * shifted up, wider ones rounded to the nearest 16-bit value.
   */
  private write(out: Int16Array, at: number, blockSize: number, assignment: number, bitsPerSample: number): void {
    const [first, second] = this.channelSamples;
    if (assignment === LEFT_SIDE) {
      for (let i = 0; i < blockSize; i++) second[i] = first[i] - second[i];
    } else if (assignment === SIDE_RIGHT) {
      for (let i = 0; i < blockSize; i++) first[i] += second[i];
    } else if (assignment === MID_SIDE) {
      for (let i = 0; i < blockSize; i++) {
        const side = second[i];
        const mid = (first[i] << 1) | (side & 1);
        first[i] = (mid + side) >> 1;
        second[i] = (mid - side) >> 1;
      }
    }
    const channels = this.channelSamples.length;
    if (bitsPerSample === 16 && channels === 2) {
      for (let i = 0, to = at; i < blockSize; i++, to += 2) {
        out[to] = first[i];
        out[to + 1] = second[i];
      }
      return;
    }
    const up = 16 - bitsPerSample;
    const down = -up;
    const half = down > 0 ? 1 << (down - 1) : 0;
    for (let c = 0; c < channels; c++) {
      const samples = this.channelSamples[c];
      for (let i = 0, to = at + c; i < blockSize; i++, to += channels) {
        if (up >= 0) out[to] = samples[i] << up;
        else out[to] = Math.min(32767, (samples[i] + half) >> down);
      }
    }
  }
}

/** Adds the fixed polynomial predictions of `order` to the residual in `samples`. */
function restoreFixed(samples: Int32Array, order: number, blockSize: number): void {
  const s = samples;
  if (order === 1) for (let i = 1; i < blockSize; i++) s[i] += s[i - 1];
  else if (order === 2) for (let i = 2; i < blockSize; i++) s[i] += 2 * s[i - 1] - s[i - 2];
  else if (order === 3) for (let i = 3; i < blockSize; i++) s[i] += 3 * (s[i - 1] - s[i - 2]) + s[i - 3];
  else if (order === 4) for (let i = 4; i < blockSize; i++) s[i] += 4 * (s[i - 1] + s[i - 3]) - 6 * s[i - 2] - s[i - 4];
}

/**
 * Adds the linear predictions to the residual in `samples`. Where the sums can need more than
 * 32 bits (wide samples, precise coefficients), doubles hold them exactly: at most 25 + 15 + 5 bits.
 */
function restoreLpc(
  samples: Int32Array,
  coefficients: Int32Array,
  order: number,
  precision: number,
  shift: number,
  bitsPerSample: number,
  blockSize: number,
): void {
  if (bitsPerSample + precision + Math.ceil(Math.log2(order)) <= 32) {
    for (let i = order; i < blockSize; i++) {
      let sum = 0;
      for (let j = 0; j < order; j++) sum = (sum + Math.imul(coefficients[j], samples[i - 1 - j])) | 0;
      samples[i] += sum >> shift;
    }
    return;
  }
  const scale = 2 ** -shift;
  for (let i = order; i < blockSize; i++) {
    let sum = 0;
    for (let j = 0; j < order; j++) sum += coefficients[j] * samples[i - 1 - j];
    samples[i] += Math.floor(sum * scale);
  }
}
